// LeakSanitizer with the options every sanitized executable carries, on the runtime's fault with
// dynamic TLS (see lib/sanitizer_options.cpp): a fixture whose second thread holds a heap block
// only through a dlopen'ed module's thread-local slot, its block steered to the misread address.
// Only what happens with the options is asserted, so a mended runtime passes too.

#include <gtest/gtest.h>

#include <string>

#include "support/program_runs.h"

namespace {

using namespace program_runs;

TEST(LeakSanitizerWithDynamicTls, ScansTheSlotWithoutCrashingAndStillReportsARealLeak) {
    const fs::path folder = freshDirectory("tls");
    struct Case {
        const char* mode;
        bool leaks;
    };
    for (const Case c : {Case{"held", false}, Case{"leak", true}}) {
        const Finished run = runProgram({TLS_FIXTURE, TLS_MODULE, c.mode}, folder);
        EXPECT_EQ(run.out, "steered\n") << c.mode << ": the slot's block is not where the runtime misreads it";
        EXPECT_EQ(run.err.find("Tracer caught signal"), std::string::npos) << c.mode << "\n" << run.err;
        EXPECT_EQ(run.exitCode, c.leaks ? 1 : 0) << c.mode << "\n" << run.err;
        EXPECT_EQ(run.err.find("SUMMARY: AddressSanitizer: 2024 byte(s) leaked in 1 allocation(s).") !=
                      std::string::npos,
                  c.leaks)
            << c.mode << "\n" << run.err;
    }
}

}  // namespace

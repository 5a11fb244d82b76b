// drift-capture: renders the show off-screen into a WAV soundtrack, PNG frames, an MP4 and a
// contact sheet.

#include <cstdio>
#include <new>
#include <string>

#include "capture_run.h"
#include "memory_estimate.h"
#include "options.h"
#include "outputs.h"

namespace {

constexpr int usageExitCode = 2;
constexpr int failureExitCode = 1;

int usageError(const std::string& problem) {
    std::fprintf(stderr, "drift-capture: %s\n", problem.c_str());
    return usageExitCode;
}

// Problems found before any work: the outputs, and whether the machine can hold the capture.
std::string checkBeforeWork(const CaptureOptions& options) {
    const std::string memory =
        memoryProblem(options, captureMemoryNeed(options, renderThreadCount()), memoryOnOffer());
    return memory.empty() ? prepareOutputs(options) : memory;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedOptions parsed = parseOptions(argc, argv);
    if (!parsed.error.empty()) return usageError(parsed.error);
    if (parsed.options.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    const std::string problem = checkBeforeWork(parsed.options);
    if (!problem.empty()) return usageError(problem);
    try {
        return runCapture(parsed.options);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "drift-capture: out of memory while capturing; unfinished files removed\n");
        return failureExitCode;
    }
}

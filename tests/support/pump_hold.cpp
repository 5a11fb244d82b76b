// The precompute held at its first pump, for the tests that act during it. A test-only copy of the
// show links this file with -Wl,--wrap of platformPumpMessages (by its mangled name), so the core's
// block loop calls the wrapper below; the show itself is built without it.
//
// With DRIFT_PUMP_HOLD=FILE in the environment, the first pump (after sound block 0) creates
// FILE.held and then goes on pumping the window's events, as between blocks, until FILE exists:
// the test sends its key or close request while the precompute cannot end, then creates FILE.
// After holdLimit the precompute goes on regardless, so a copy that its test left behind cannot
// hang. Without the variable every pump is the show's own.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern "C" void __real__Z20platformPumpMessagesv();

namespace {

constexpr auto holdLimit = std::chrono::minutes(15);
constexpr auto holdPoll = std::chrono::milliseconds(20);

bool held = false;

void holdUntilReleased(const std::filesystem::path& release) {
    std::ofstream(release.string() + ".held").close();
    const auto end = std::chrono::steady_clock::now() + holdLimit;
    while (!std::filesystem::exists(release) && std::chrono::steady_clock::now() < end) {
        __real__Z20platformPumpMessagesv();
        std::this_thread::sleep_for(holdPoll);
    }
}

}  // namespace

extern "C" void __wrap__Z20platformPumpMessagesv() {
    const char* release = std::getenv("DRIFT_PUMP_HOLD");
    if (release && !held) {
        held = true;
        holdUntilReleased(release);
    }
    __real__Z20platformPumpMessagesv();
}

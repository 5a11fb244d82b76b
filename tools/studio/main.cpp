// drift-studio: the show in a window as a workbench, from the same core as the show and
// drift-capture.

#include <cstdio>

#include "fatal.h"
#include "studio.h"
#include "studio_options.h"

namespace {

constexpr int usageExitCode = 2;

}  // namespace

int main(int argc, char** argv) {
    setFatalProgramName("drift-studio");
    const ParsedStudioOptions parsed = parseStudioOptions(argc, argv, DRIFT_SHADERS_DIR);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "drift-studio: %s\n", parsed.error.c_str());
        return usageExitCode;
    }
    if (parsed.options.help) {
        std::fputs(studioHelpText().c_str(), stdout);
        return 0;
    }
    Studio studio(parsed.options);
    return studio.run();
}

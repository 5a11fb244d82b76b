// drift-capture: renders the show off-screen into a WAV soundtrack, PNG frames, an MP4 and a
// contact sheet, or joins the MP4 segments of one capture. A command line that names --join is
// the join's; every other one is the capture's.

#include <cstring>
#include <new>

#include "capture/capture_command.h"
#include "common/report.h"
#include "fatal.h"
#include "join/join_command.h"

namespace {

bool namesJoin(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--join") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    setFatalProgramName(toolName);
    try {
        return namesJoin(argc, argv) ? joinCommand(argc, argv) : captureCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        return failure("out of memory while capturing; unfinished files removed");
    }
}

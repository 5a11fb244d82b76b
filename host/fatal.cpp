/*
 * Turns a failure kind and one found string into a single line on stderr, hands the same line to
 * the platform to show, then ends the process with code 1. The name set beforehand prefixes the
 * line.
 */
#include "fatal.h"

#include <cstdio>

#include "platform.h"

namespace {

const char* programName = "drift";

// Each format takes exactly one %s, since fatal passes a single string; a literal percent sign
// must be doubled.
const char* messageFor(Fatal what) {
    switch (what) {
        case Fatal::NoDisplay:
            return "no display: SDL offers only its %s video driver, which shows no window (set DISPLAY or WAYLAND_DISPLAY)";
        case Fatal::NoDisplaySet: return "no display: %s";
        case Fatal::UnreachableDisplay: return "cannot open display %s";
        case Fatal::NoWindow: return "cannot open the full-screen window: %s";
        case Fatal::NoGlContext: return "needs an OpenGL 3.0 compatibility context, the driver gave none: %s";
        case Fatal::OldOpenGl: return "needs OpenGL 3.0 with GLSL 1.30, the driver offers %s";
        case Fatal::MissingEntryPoint: return "needs OpenGL 3.0, the driver lacks %s";
        case Fatal::NoSampleBuffer: return "cannot allocate the sample buffer of %s bytes";
    }
    return "%s";
}

}  // namespace

void setFatalProgramName(const char* name) {
    programName = name;
}

void fatal(Fatal what, const char* found) {
    char message[448];
    // An overlong found string is cut at 447 characters rather than overrunning the buffer.
    std::snprintf(message, sizeof message, messageFor(what), found);
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s\n", programName, message);
    std::fflush(stdout);
    std::fputs(line, stderr);
    std::fflush(stderr);
    platformShowFatal(line);
    platformExit(1);
}

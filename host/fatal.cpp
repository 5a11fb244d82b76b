#include "fatal.h"

#include <cstdio>

#include "platform.h"

namespace {

const char* messageFor(Fatal what) {
    switch (what) {
        case Fatal::NoDisplay:
            return "drift: no display: SDL offers only its %s video driver, which shows no window (set DISPLAY or WAYLAND_DISPLAY)\n";
        case Fatal::NoWindow: return "drift: cannot open the full-screen window: %s\n";
        case Fatal::NoGlContext: return "drift: needs an OpenGL 3.0 compatibility context, the driver gave none: %s\n";
        case Fatal::OldOpenGl: return "drift: needs OpenGL 3.0 with GLSL 1.30, the driver offers %s\n";
        case Fatal::MissingEntryPoint: return "drift: needs OpenGL 3.0, the driver lacks %s\n";
        case Fatal::NoSampleBuffer: return "drift: cannot allocate the sample buffer of %s bytes\n";
    }
    return "drift: %s\n";
}

}  // namespace

void fatal(Fatal what, const char* found) {
    char line[512];
    std::snprintf(line, sizeof line, messageFor(what), found);
    std::fflush(stdout);
    std::fputs(line, stderr);
    std::fflush(stderr);
    platformShowFatal(line);
    platformExit(1);
}

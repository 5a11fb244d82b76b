// Headless platform: EGL surfaceless on Mesa with an off-screen surface of the render size in
// place of the window, a clock that moves only when told, ticks from that clock, no audio device.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "../core.h"
#include "../facts.h"
#include "../fatal.h"
#include "../platform.h"
#include "../records.h"
#include "headless.h"

namespace {

// Both handles stay null until platformOpenWindow sets them; chooseConfig and platformSwapBuffers
// read them from here.
EGLDisplay display = EGL_NO_DISPLAY;
EGLSurface surface = EGL_NO_SURFACE;
double clockSeconds = 0.0;

// The extension's entry point has to be looked up at run time. A missing entry point, no display
// and a failed initialisation all come back as EGL_NO_DISPLAY, so the caller needs one check.
EGLDisplay openSurfacelessDisplay() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    EGLDisplay surfaceless = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (surfaceless == EGL_NO_DISPLAY || !eglInitialize(surfaceless, nullptr, nullptr)) return EGL_NO_DISPLAY;
    return surfaceless;
}

// Reads the global display, so it must run after that is opened. The pbuffer and OpenGL bits are
// named because EGL otherwise looks for window surfaces and OpenGL ES.
EGLConfig chooseConfig() {
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                 EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // EGL reports success even when nothing matches, hence the test of count as well.
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
    return config;
}

}  // namespace

void headlessSetClock(double seconds) {
    clockSeconds = seconds;
}

void platformOpenWindow(void*) {
    display = openSurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) fatal(Fatal::NoWindow, "no EGL surfaceless display");
    // Must precede eglCreateContext: EGL's default API is OpenGL ES.
    eglBindAPI(EGL_OPENGL_API);
    const EGLConfig config = chooseConfig();
    if (!config) fatal(Fatal::NoWindow, "no EGL configuration for an off-screen RGBA surface");
    const EGLint size[] = {EGL_WIDTH, settings.renderWidth, EGL_HEIGHT, settings.renderHeight, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    if (surface == EGL_NO_SURFACE) fatal(Fatal::NoWindow, "the off-screen surface could not be created");
    // The quad in gl_desktop.cpp is drawn with glBegin, which a core profile lacks.
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
        fatal(Fatal::NoGlContext, "EGL refused an OpenGL 3.0 compatibility context");
}

void* platformProcAddress(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// EGL gives a swap no effect on a pbuffer surface.
void platformSwapBuffers() {
    eglSwapBuffers(display, surface);
}

void platformArmTimer() {}

// Ticks follow the headless clock, 16 ms apart, until the run limit ends the process.
int platformRunMessageLoop() {
    for (;;) {
        // The clock moves before the tick is handled, so after headlessSetClock(1.0) the first
        // tick reads 1.016. Nothing sleeps here, so ticks follow one another as fast as they are
        // handled.
        clockSeconds += tickSeconds;
        handleTimerTick();
    }
}

double platformClockSeconds() {
    return clockSeconds;
}

// Reports success without playing anything, so callers do not take the run for one whose device
// failed.
bool platformStartAudio(void*, std::size_t) {
    return true;
}

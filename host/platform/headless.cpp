// Headless platform: an off-screen surface of the render size in place of the window, on Mesa's
// surfaceless EGL display or, when asked, on an EGL device (a GPU where there is one, since
// NVIDIA's driver offers its GPUs only as devices); a clock that moves only when told, ticks from
// that clock, no audio device.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <sstream>

#include "../core.h"
#include "../facts.h"
#include "../fatal.h"
#include "../platform.h"
#include "../records.h"
#include "headless.h"

namespace {

constexpr EGLint mostDevices = 64;

EGLDisplay display = EGL_NO_DISPLAY;
EGLSurface surface = EGL_NO_SURFACE;
double clockSeconds = 0.0;

enum class DisplayChoice { Surfaceless, Preferred, Device };
DisplayChoice displayChoice = DisplayChoice::Surfaceless;
std::size_t chosenDevice = 0;

bool hasWord(const std::string& list, const char* word) {
    std::istringstream words(list);
    for (std::string item; words >> item;)
        if (item == word) return true;
    return false;
}

template <typename Function>
Function eglFunction(const char* name) {
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

EGLDisplay initialized(EGLDisplay opened) {
    if (opened == EGL_NO_DISPLAY || !eglInitialize(opened, nullptr, nullptr)) return EGL_NO_DISPLAY;
    return opened;
}

EGLDisplay openSurfacelessDisplay() {
    const auto getPlatformDisplay = eglFunction<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return initialized(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
}

// The devices, where the client offers their enumeration and displays on them.
std::vector<EGLDeviceEXT> eglDevices() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const std::string extensions = client ? client : "";
    const auto queryDevices = eglFunction<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    if (!hasWord(extensions, "EGL_EXT_device_enumeration") || !hasWord(extensions, "EGL_EXT_platform_device") ||
        !queryDevices)
        return {};
    std::vector<EGLDeviceEXT> devices(mostDevices);
    EGLint count = 0;
    if (!queryDevices(mostDevices, devices.data(), &count)) return {};
    devices.resize(static_cast<std::size_t>(count));
    return devices;
}

EglDeviceFacts factsOf(EGLDeviceEXT device) {
    const auto queryString = eglFunction<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    EglDeviceFacts facts;
    if (!queryString) return facts;
    const char* extensions = queryString(device, EGL_EXTENSIONS);
    facts.extensions = extensions ? extensions : "";
    const char* file = hasWord(facts.extensions, "EGL_EXT_device_drm") ? queryString(device, EGL_DRM_DEVICE_FILE_EXT)
                                                                       : nullptr;
    facts.drmDeviceFile = file && *file;
    return facts;
}

EGLDisplay openDeviceDisplay(EGLDeviceEXT device) {
    const auto getPlatformDisplay = eglFunction<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return initialized(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr));
}

std::vector<EglDeviceFacts> factsOf(const std::vector<EGLDeviceEXT>& devices) {
    std::vector<EglDeviceFacts> facts;
    for (const EGLDeviceEXT device : devices) facts.push_back(factsOf(device));
    return facts;
}

// The chosen display: a device where one was asked for (the preferred one only if it opens), the
// surfaceless display otherwise.
EGLDisplay openChosenDisplay() {
    if (displayChoice == DisplayChoice::Surfaceless) return openSurfacelessDisplay();
    const std::vector<EGLDeviceEXT> devices = eglDevices();
    if (displayChoice == DisplayChoice::Device)
        return chosenDevice < devices.size() ? openDeviceDisplay(devices[chosenDevice]) : EGL_NO_DISPLAY;
    const std::optional<std::size_t> preferred = preferredDevice(factsOf(devices));
    const EGLDisplay hardware = preferred ? openDeviceDisplay(devices[*preferred]) : EGL_NO_DISPLAY;
    return hardware != EGL_NO_DISPLAY ? hardware : openSurfacelessDisplay();
}

const EGLint compatibilityContext[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                       EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                       EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};

EGLConfig chooseConfig() {
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                 EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
    return config;
}

}  // namespace

void headlessSetClock(double seconds) {
    clockSeconds = seconds;
}

bool isSoftwareDevice(const EglDeviceFacts& device) {
    return hasWord(device.extensions, "EGL_MESA_device_software") || !device.drmDeviceFile;
}

std::optional<std::size_t> preferredDevice(const std::vector<EglDeviceFacts>& devices) {
    for (std::size_t index = 0; index < devices.size(); ++index)
        if (!isSoftwareDevice(devices[index])) return index;
    return std::nullopt;
}

std::vector<EglDeviceFacts> headlessDevices() {
    return factsOf(eglDevices());
}

// A context with no surface on a display of the device's own, no longer current once its
// renderer is read. Neither is released, as nothing is: Mesa leaks a block when such a display
// is terminated.
std::string headlessDeviceRenderer(std::size_t index) {
    const std::vector<EGLDeviceEXT> devices = eglDevices();
    if (index >= devices.size()) return {};
    const EGLDisplay device = openDeviceDisplay(devices[index]);
    if (device == EGL_NO_DISPLAY) return {};
    std::string renderer;
    eglBindAPI(EGL_OPENGL_API);
    const EGLContext context = eglCreateContext(device, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, compatibilityContext);
    if (context != EGL_NO_CONTEXT && eglMakeCurrent(device, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        const GLubyte* name = glGetString(GL_RENDERER);
        renderer = name ? reinterpret_cast<const char*>(name) : "";
        eglMakeCurrent(device, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    return renderer;
}

void headlessUseDevice(std::optional<std::size_t> index) {
    displayChoice = index ? DisplayChoice::Device : DisplayChoice::Preferred;
    chosenDevice = index.value_or(0);
}

void platformOpenWindow(void*) {
    display = openChosenDisplay();
    if (display == EGL_NO_DISPLAY)
        fatal(Fatal::NoWindow, displayChoice == DisplayChoice::Device ? "the EGL device asked for does not open"
                                                                      : "no EGL surfaceless display");
    eglBindAPI(EGL_OPENGL_API);
    const EGLConfig config = chooseConfig();
    if (!config) fatal(Fatal::NoWindow, "no EGL configuration for an off-screen RGBA surface");
    const EGLint size[] = {EGL_WIDTH, settings.renderWidth, EGL_HEIGHT, settings.renderHeight, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    if (surface == EGL_NO_SURFACE) fatal(Fatal::NoWindow, "the off-screen surface could not be created");
    const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, compatibilityContext);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
        fatal(Fatal::NoGlContext, "EGL refused an OpenGL 3.0 compatibility context");
}

void* platformProcAddress(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

void platformSwapBuffers() {
    eglSwapBuffers(display, surface);
}

void platformArmTimer() {}

// No window, so no events to handle.
void platformPumpMessages() {}

// Ticks follow the headless clock, 16 ms apart, until the run limit ends the process.
int platformRunMessageLoop() {
    for (;;) {
        clockSeconds += tickSeconds;
        handleTimerTick();
    }
}

double platformClockSeconds() {
    return clockSeconds;
}


bool platformStartAudio(void*, std::size_t) {
    return true;
}

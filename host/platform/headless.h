// What the headless platform offers beyond the common seam: a clock that only moves when told,
// so that offline renders are reproducible, and the choice of the EGL display it draws on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

void headlessSetClock(double seconds);

// What EGL tells of one device before any display is opened on it.
struct EglDeviceFacts {
    std::string extensions;      // the device's extension string
    bool drmDeviceFile = false;  // EGL_DRM_DEVICE_FILE_EXT names a file
};

// A CPU rasteriser: Mesa marks its software device so, and a device with no DRM device file is
// no GPU either (Mesa's software device offers EGL_EXT_device_drm_render_node too, so that
// extension alone says nothing).
bool isSoftwareDevice(const EglDeviceFacts& device);
// The first hardware device; none when there is no hardware one, and then Mesa's surfaceless
// display is the one to draw on.
std::optional<std::size_t> preferredDevice(const std::vector<EglDeviceFacts>& devices);

// The EGL devices in EGL's order; none where EGL cannot enumerate them.
std::vector<EglDeviceFacts> headlessDevices();
// The renderer of an OpenGL 3.0 compatibility context on device `index`; empty where none can
// be made.
std::string headlessDeviceRenderer(std::size_t index);

// Which display platformOpenWindow opens. Unless this is called, Mesa's surfaceless display,
// which the tests and the GLSL harness draw on, so that their figures do not move with the
// machine. With no index the preferred device (the surfaceless display when there is no
// hardware one, or when the hardware one cannot be opened); with an index that device of
// headlessDevices().
void headlessUseDevice(std::optional<std::size_t> index);

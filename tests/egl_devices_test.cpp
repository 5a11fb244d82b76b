// The headless platform's choice of EGL device, made from what each device's extension string
// and DRM device file say, on a table of machines.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "headless.h"

namespace {

// The flag tells whether the device has a DRM file. This device lists a render node extension but
// has no such file, so the extension alone must not make it count as hardware.
const EglDeviceFacts mesaSoftware = {"EGL_MESA_device_software EGL_EXT_device_drm_render_node", false};
const EglDeviceFacts nvidiaGpu = {"EGL_NV_device_cuda EGL_EXT_device_drm EGL_EXT_device_drm_render_node "
                                  "EGL_EXT_device_persistent_id",
                                  true};
const EglDeviceFacts mesaGpu = {"EGL_EXT_device_drm EGL_EXT_device_drm_render_node", true};

// The expected choice is an index into devices; nullopt stands for falling back to the surfaceless
// display.
struct Machine {
    const char* name;
    std::vector<EglDeviceFacts> devices;
    std::optional<std::size_t> chosen;
};

TEST(PreferredDevice, IsTheFirstHardwareDeviceElseTheSurfacelessDisplay) {
    // The rows part the two conditions: a DRM file is needed, and the software mark rules a device
    // out even with one. The mark must match as a whole word, so a name that merely begins with it
    // still leaves device 0 chosen.
    const std::vector<Machine> machines = {
        {"no device extensions: nothing enumerated", {}, std::nullopt},
        {"Mesa's software device alone", {mesaSoftware}, std::nullopt},
        {"an NVIDIA GPU after Mesa's software device", {mesaSoftware, nvidiaGpu}, 1},
        {"two GPUs: the first", {nvidiaGpu, mesaGpu}, 0},
        {"a DRM file but marked software", {{"EGL_MESA_device_software EGL_EXT_device_drm", true}}, std::nullopt},
        {"a render node extension but no DRM file", {{"EGL_EXT_device_drm_render_node", false}}, std::nullopt},
        {"a device with no extensions", {{"", false}}, std::nullopt},
        {"a longer name is not the software mark", {{"EGL_MESA_device_software_x", true}}, 0},
    };
    for (const Machine& machine : machines)
        EXPECT_EQ(preferredDevice(machine.devices), machine.chosen) << machine.name;
}
}  // namespace

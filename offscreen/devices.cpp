/*
 * Turns the text of a device request into a DeviceChoice, checks it against the devices present,
 * and passes it on to the headless platform. Parsing and resolving both answer with an error
 * message, where an empty string means success. A capture resolves the choice first, then calls
 * useDevice before the context opens; rendererLine comes after that, because it asks the current
 * context for its name.
 */
#include "offscreen/devices.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core.h"
#include "gl.h"
#include "headless.h"
#include "lib/numbers.h"
#include "lib/quoted.h"

namespace {

const char* const deviceVariable = "DRIFT_CAPTURE_DEVICE";

std::string deviceCountText(std::size_t count) {
    return count == 1 ? "there is 1 EGL device" : "there are " + std::to_string(count) + " EGL devices";
}

}  // namespace

// On an error `choice` keeps what it held before, and `number` is written for a numbered device
// alone.
std::string parseDeviceChoice(const std::string& value, DeviceChoice& choice) {
    if (value == "list") {
        choice.kind = DeviceChoice::Kind::List;
        return {};
    }
    if (value == "surfaceless") {
        choice.kind = DeviceChoice::Kind::Surfaceless;
        return {};
    }
    const std::optional<long> number = parseCount(value);
    if (!number) return "--device needs list, surfaceless or a device number, got " + quotedArgument(value);
    choice.kind = DeviceChoice::Kind::Numbered;
    choice.number = static_cast<std::size_t>(*number);
    return {};
}

std::string resolveDevice(const std::optional<DeviceChoice>& given, DeviceChoice& choice) {
    choice = given.value_or(DeviceChoice{});
    const char* variable = std::getenv(deviceVariable);
    // A given choice wins, so the variable is then not parsed at all; a variable set to nothing
    // counts as unset.
    if (!given && variable && *variable) {
        const std::string problem = parseDeviceChoice(variable, choice);
        // "list" parses without a problem, so its kind has to be tested separately to refuse it
        // here.
        if (!problem.empty() || choice.kind == DeviceChoice::Kind::List)
            return std::string(deviceVariable) + " needs surfaceless or a device number, got " + quotedArgument(variable);
    }
    if (choice.kind != DeviceChoice::Kind::Numbered) return {};
    const std::size_t count = headlessDevices().size();
    // Numbers start at 0: with two devices, 0 and 1 pass, while 2 gives "no EGL device 2: there
    // are 2 EGL devices".
    if (choice.number < count) return {};
    return "no EGL device " + std::to_string(choice.number) + ": " + deviceCountText(count) +
           " (drift-capture --device list shows them)";
}

void useDevice(const DeviceChoice& choice) {
    // Surfaceless leaves the headless platform's setting untouched, while the preferred kind is
    // handed over as an empty optional.
    if (choice.kind == DeviceChoice::Kind::Surfaceless) return;
    headlessUseDevice(choice.kind == DeviceChoice::Kind::Numbered ? std::optional<std::size_t>(choice.number)
                                                                  : std::nullopt);
}

void printDevices() {
    const std::vector<EglDeviceFacts> devices = headlessDevices();
    const std::optional<std::size_t> preferred = preferredDevice(devices);
    std::printf("%zu EGL device%s%s\n", devices.size(), devices.size() == 1 ? "" : "s",
                preferred ? "; drift-capture draws on the first GPU"
                          : " and no GPU: drift-capture draws on Mesa's surfaceless display");
    for (std::size_t number = 0; number < devices.size(); ++number) {
        const std::string renderer = headlessDeviceRenderer(number);
        std::printf("%zu  %-8s  %s\n     extensions: %s\n", number, isSoftwareDevice(devices[number]) ? "software" : "GPU",
                    renderer.empty() ? "(no OpenGL 3.0 compatibility context)" : renderer.c_str(),
                    devices[number].extensions.c_str());
    }
}

std::string rendererLine() {
    const GLubyte* name = glGetString(GL_RENDERER);
    // glGetString returns null on failure, for instance without a current context, and a
    // std::string must not be built from null.
    const char* renderer = name ? reinterpret_cast<const char*>(name) : "an unnamed renderer";
    std::string line = std::string("drawing with ") + renderer;
    if (isSoftwareRenderer(renderer)) line += ", a CPU rasteriser: a GPU would be much faster";
    return line;
}

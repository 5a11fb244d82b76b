// The EGL device a capture draws on: --device (or DRIFT_CAPTURE_DEVICE) chooses it, --device list
// prints the devices, and every capture that renders names its renderer in one line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

struct DeviceChoice {
    enum class Kind {
        Preferred,    // the first hardware device, else Mesa's surfaceless display
        Surfaceless,  // Mesa's surfaceless display, which the tests draw on
        Numbered,     // device `number` of the list
        List,         // print the list and capture nothing
    };
    Kind kind = Kind::Preferred;
    std::size_t number = 0;
};

// "list", "surfaceless" or a device number from 0; an error message, or empty.
std::string parseDeviceChoice(const std::string& value, DeviceChoice& choice);
// --device's value where given, else DRIFT_CAPTURE_DEVICE's, else the preferred device; an
// error when the environment's value is not one, or when the numbered device does not exist.
std::string resolveDevice(const std::optional<DeviceChoice>& given, DeviceChoice& choice);
// Hands the choice to the headless platform before the show's context opens.
void useDevice(const DeviceChoice& choice);
// --device list: each device's number, kind and renderer on standard output.
void printDevices();
// "drawing with RENDERER", for standard error: the current context's renderer.
std::string rendererLine();

// Where the studio was, kept across restarts on the same program files: the time, the loop, the
// speed and whether it was paused, in one small text file per --shaders folder under the user's
// state folder ($XDG_STATE_HOME, else ~/.local/state).
#pragma once

#include <optional>
#include <string>

#include "transport.h"

struct StudioPlace {
    double time = 0.0;
    std::optional<LoopSpan> loop;
    double speed = 1.0;
    bool paused = false;
};

// The place's file for a folder of program files; empty when there is no state folder to use.
std::string placeFilePath(const std::string& shadersDir);
// Nothing when the file is missing or not one this writes.
std::optional<StudioPlace> readPlace(const std::string& path);
// False (with the reason in `problem`) when the file cannot be written.
bool writePlace(const std::string& path, const StudioPlace& place, std::string& problem);

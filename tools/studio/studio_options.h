// drift-studio's command line: where it starts, at what size, from which program files.
#pragma once

#include <optional>
#include <string>

struct StudioOptions {
    int width = 1920;
    int height = 1080;
    double startTime = 0.0;
    bool paused = false;
    bool startsFresh = false;  // --at, --row or --paused given: not where the last run was
    bool fullscreen = false;
    bool help = false;
    std::string shadersDir;
};

struct ParsedStudioOptions {
    StudioOptions options;
    std::string error;  // one line saying what is wrong; empty when the command line is good
};

// defaultShaders is the project's own shaders/ folder. The folder must hold every program file, and
// --row names a row of the schedule its picture program holds.
ParsedStudioOptions parseStudioOptions(int argc, char** argv, const std::string& defaultShaders);
std::string studioHelpText();
// The keys in one line, printed at start.
std::string studioKeyLine();

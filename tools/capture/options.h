// The command line of drift-capture.
#pragma once

#include <optional>
#include <string>
#include <vector>

constexpr int maxSide = 16384;
constexpr int maxFps = 1000;
constexpr double showLength = 180.0;

struct CaptureOptions {
    std::string audioPath;
    std::string audioCentredPath;
    std::string framesDir;
    std::string videoPath;
    std::string contactSheetPath;
    int width = 1920;
    int height = 1080;
    int fps = 60;
    double from = 0.0;
    double to = showLength;
    bool rangeGiven = false;
    std::vector<double> at;
    std::optional<double> audioLength;
    bool quiet = false;
    bool help = false;
};

struct ParsedOptions {
    CaptureOptions options;
    std::string error;  // empty when the command line is good
};

ParsedOptions parseOptions(int argc, const char* const* argv);
std::string helpText();
// The argument in quotes for a message, cut after 80 characters.
std::string quotedArgument(const std::string& text);

// The times of the frames that --frames and --video capture: the --at list, or the range
// from --from up to (not including) --to at --fps.
std::vector<double> frameTimes(const CaptureOptions& options);
bool wantsFrames(const CaptureOptions& options);

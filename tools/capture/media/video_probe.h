// What ffprobe reads in an MP4: its first video stream, its packets counted, and the comment that
// a segment's record is kept in.
#pragma once

#include <optional>
#include <string>

struct ProbedVideo {
    long packets = 0;
    std::string codec;
    std::string pixelFormat;
    long width = 0;
    long height = 0;
    std::string frameRate;  // as ffprobe gives it, "30/1"
    std::string comment;
};

// Nothing when ffprobe cannot read the file.
std::optional<ProbedVideo> probeVideo(const std::string& file);
// True when the rate "N/D" is exactly `fps` frames per second.
bool isFrameRate(const std::string& rate, int fps);

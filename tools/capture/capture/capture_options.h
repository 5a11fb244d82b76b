// The capture command's command line: what to render, into which outputs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/limits.h"
#include "common/segments.h"
#include "offscreen/devices.h"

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
    std::optional<Segment> segment;
    std::optional<DeviceChoice> device;
    bool quiet = false;
    bool help = false;
};

struct ParsedCapture {
    CaptureOptions options;
    std::string error;  // empty when the command line is good
};

ParsedCapture parseCaptureOptions(int argc, const char* const* argv);
std::string helpText();
// --device list: print the devices instead of capturing.
bool listsDevices(const CaptureOptions& options);

// The times of the frames that --frames and --video capture: the --at list, or the range
// from --from up to (not including) --to at --fps, or the --segment's part of it.
std::vector<double> frameTimes(const CaptureOptions& options);
// The number of frames from --from up to (not including) --to at --fps.
long rangeFrameCount(const CaptureOptions& options);
// The frames that --frames and --video capture, of the range's frames: all of them, or the
// segment's span.
FrameSpan capturedSpan(const CaptureOptions& options);
// The record that a segment's MP4 carries.
SegmentRecord segmentRecord(const CaptureOptions& options);
bool wantsFrames(const CaptureOptions& options);

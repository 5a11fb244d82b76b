// The show run off-screen on the headless platform with the show's own routines: the start-up,
// the sound precompute, and frames drawn by the frame driver at fixed clock times.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ticks.h"
#include "media/row_programs.h"

// An 8-bit RGB image, the top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

struct ShowStart {
    int width = 1920;
    int height = 1080;
    std::optional<double> audioLength;
    bool picture = true;  // build the picture program and the font texture
};

// Opens the off-screen surface of the render size, precomputes the sound and starts playback
// at clock 0.
void startOffscreenShow(const ShowStart& start);

// A frame as read back from the window: RGBA, the bottom row first.
struct ReadBack {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Draws the frame at `time` with the frame driver and the current picture program, and reads it
// back from the window.
ReadBack drawFrame(LiveTicks& ticks, double time);
// The read-back's colours, top row first.
Picture pictureOf(const ReadBack& frame);
Picture captureFrame(LiveTicks& ticks, double time);

// Frames in any order, each drawn with the picture program specialised for its row.
class ShowFrames {
public:
    ShowFrames();
    ReadBack draw(double time);
    Picture capture(double time);

private:
    LiveTicks ticks;
    RowPrograms rows;
};

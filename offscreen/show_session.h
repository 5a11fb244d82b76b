// The show run off-screen on the headless platform with the show's own routines: the start-up,
// the sound precompute, and frames drawn by the frame driver at fixed clock times.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "offscreen/row_programs.h"
#include "offscreen/show_frame.h"
#include "ticks.h"

struct ShowStart {
    int width = 1920;
    int height = 1080;
    std::optional<double> audioLength;
    bool picture = true;        // build the picture program and the font texture
    // Given the line that names the renderer that draws ("drawing with ..."), before the precompute.
    std::function<void(const std::string& line)> nameRenderer = nullptr;
};

// Opens the off-screen surface of the render size, precomputes the sound and starts playback
// at clock 0.
void startOffscreenShow(const ShowStart& start);

// Draws the frame at `time` with the frame driver and the current picture program, and reads it
// back from the window.
ReadBack drawFrame(LiveTicks& ticks, double time);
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

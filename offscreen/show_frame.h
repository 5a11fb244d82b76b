// A frame of the show at a given time, drawn the same way by every tool that draws frames out of
// order (drift-capture off-screen, drift-studio in a window): the row's own program, the level
// meter replayed over the 16 ms ticks, the show's frame driver. The same time gives the same
// bytes whatever was drawn before.
#pragma once

#include <cstdint>
#include <vector>

#include "offscreen/row_programs.h"
#include "ticks.h"

// An 8-bit RGB image, the top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// A frame as read back from the render target: RGBA, the bottom row first.
struct ReadBack {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Draws the frame at `time` into the bound framebuffer at the render size; no swap. The clock's
// start stamp stays as it is and the frame's stamp is the start plus `time`.
void drawShowFrame(RowPrograms& rows, LiveTicks& ticks, double time);
// The bound read framebuffer at the render size.
ReadBack readRenderTarget();
// The read-back's colours, top row first.
Picture pictureOf(const ReadBack& frame);

/*
 * Runs the show off-screen on a clock set by hand: one timer tick draws the frame for a time, and
 * the pixels are read back and turned into a picture. startOffscreenShow comes first, and before a
 * ShowFrames is constructed, since that takes runState.pictureProgram as its fallback.
 */
#include "media/show_session.h"

#include <algorithm>

#include "core.h"
#include "headless.h"
#include "platform.h"
#include "records.h"
#include "resources.h"

namespace {

// At 4 bytes a pixel each row already fits OpenGL's default pack alignment of 4, so no padding
// comes between rows.
ReadBack readWindow() {
    ReadBack frame;
    frame.width = settings.renderWidth;
    frame.height = settings.renderHeight;
    frame.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    return frame;
}

}  // namespace

void startOffscreenShow(const ShowStart& start) {
    // Set before the context is opened, as the surface takes its size from here.
    settings.renderWidth = start.width;
    settings.renderHeight = start.height;
    if (start.audioLength) settings.audioLength = *start.audioLength;
    openShowContext(nullptr);
    precomputeSound();
    if (start.picture) preparePicture();
    headlessSetClock(0.0);
    startPlayback();
}

ReadBack drawFrame(LiveTicks& ticks, double time) {
    ticks.prepareFrame(time);
    headlessSetClock(runState.startTime + time);
    handleTimerTick();
    return readWindow();
}

Picture pictureOf(const ReadBack& frame) {
    Picture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        // Turns the rows over: in a picture 1080 high, row 0 is copied from row 1079.
        const std::uint8_t* from = &frame.rgba[static_cast<std::size_t>(picture.height - 1 - y) * picture.width * 4];
        std::uint8_t* to = &picture.rgb[static_cast<std::size_t>(y) * picture.width * 3];
        for (int x = 0; x < picture.width; ++x) std::copy_n(from + 4 * x, 3, to + 3 * x);
    }
    return picture;
}

Picture captureFrame(LiveTicks& ticks, double time) {
    return pictureOf(drawFrame(ticks, time));
}

ShowFrames::ShowFrames() : rows(runState.pictureProgram) {}

// The row is chosen by the time exactly as the frame driver will hand it to the program: the
// clock stamp less the start stamp, as a 32-bit float.
ReadBack ShowFrames::draw(double time) {
    // The sum is rounded, so the difference can be a little off from `time`; at a row's boundary
    // the bare time could pick the neighbouring row's program.
    rows.select(static_cast<float>((runState.startTime + time) - runState.startTime));
    return drawFrame(ticks, time);
}

Picture ShowFrames::capture(double time) {
    return pictureOf(draw(time));
}

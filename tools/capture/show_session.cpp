/*
 * Starts the show on a clock set by hand and reads its pixels back frame by frame.
 * startOffscreenShow has to run before captureFrame, since both rely on the shared settings and
 * run state.
 */
#include "show_session.h"

#include <algorithm>

#include "core.h"
#include "headless.h"
#include "platform.h"
#include "records.h"
#include "resources.h"

namespace {

Picture readWindow() {
    Picture picture;
    picture.width = settings.renderWidth;
    picture.height = settings.renderHeight;
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    std::vector<std::uint8_t> rgba(pixels * 4);
    // Rows of four-byte pixels need no padding under GL's default alignment, even at odd widths.
    glReadPixels(0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    picture.rgb.resize(pixels * 3);
    for (int y = 0; y < picture.height; ++y) {
        // GL delivers the bottom row first and Picture holds the top row first, so at height 1080
        // row 0 comes from row 1079.
        const std::uint8_t* from = &rgba[static_cast<std::size_t>(picture.height - 1 - y) * picture.width * 4];
        std::uint8_t* to = &picture.rgb[static_cast<std::size_t>(y) * picture.width * 3];
        for (int x = 0; x < picture.width; ++x) std::copy_n(from + 4 * x, 3, to + 3 * x);
    }
    return picture;
}

}  // namespace

void startOffscreenShow(const ShowStart& start) {
    settings.renderWidth = start.width;
    settings.renderHeight = start.height;
    if (start.audioLength) settings.audioLength = *start.audioLength;
    openShowContext(nullptr);
    precomputeSound();
    if (start.picture) preparePicture();
    headlessSetClock(0.0);
    startPlayback();
}

Picture captureFrame(LiveTicks& ticks, double time) {
    ticks.prepareFrame(time);
    // `time` counts from the start of playback, hence the offset.
    headlessSetClock(runState.startTime + time);
    handleTimerTick();
    return readWindow();
}

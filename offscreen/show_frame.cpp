#include "offscreen/show_frame.h"

#include <algorithm>

#include "core.h"
#include "records.h"

// The row is chosen by the time exactly as the frame driver will hand it to the program: the
// clock stamp less the start stamp, as a 32-bit float.
void drawShowFrame(RowPrograms& rows, LiveTicks& ticks, double time) {
    runState.currentTime = runState.startTime + time;
    rows.select(static_cast<float>(runState.currentTime - runState.startTime));
    ticks.prepareFrame(time);
    gl.glUseProgram(runState.pictureProgram);
    glViewport(0, 0, settings.renderWidth, settings.renderHeight);
    renderFrame();
}

ReadBack readRenderTarget() {
    ReadBack frame;
    frame.width = settings.renderWidth;
    frame.height = settings.renderHeight;
    frame.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    return frame;
}

Picture pictureOf(const ReadBack& frame) {
    Picture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* from = &frame.rgba[static_cast<std::size_t>(picture.height - 1 - y) * picture.width * 4];
        std::uint8_t* to = &picture.rgb[static_cast<std::size_t>(y) * picture.width * 3];
        for (int x = 0; x < picture.width; ++x) std::copy_n(from + 4 * x, 3, to + 3 * x);
    }
    return picture;
}

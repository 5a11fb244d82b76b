/*
 * Starts the show off-screen and draws frames by setting the headless clock. The render size must
 * be in the settings before the context opens, and the renderer can be named only once it is open.
 */
#include "offscreen/show_session.h"

#include "core.h"
#include "headless.h"
#include "offscreen/devices.h"
#include "platform.h"
#include "records.h"
#include "resources.h"

void startOffscreenShow(const ShowStart& start) {
    settings.renderWidth = start.width;
    settings.renderHeight = start.height;
    if (start.audioLength) settings.audioLength = *start.audioLength;
    openShowContext(nullptr);
    if (start.nameRenderer) start.nameRenderer(rendererLine());
    precomputeSound();
    if (start.picture) preparePicture();
    headlessSetClock(0.0);
    startPlayback();
}

ReadBack drawFrame(LiveTicks& ticks, double time) {
    ticks.prepareFrame(time);
    headlessSetClock(runState.startTime + time);
    handleTimerTick();
    return readRenderTarget();
}

Picture captureFrame(LiveTicks& ticks, double time) {
    return pictureOf(drawFrame(ticks, time));
}

// Copies the picture program's name from the run state, so a show started with `picture` set must
// come first.
ShowFrames::ShowFrames() : rows(runState.pictureProgram, pictureSource) {}

ReadBack ShowFrames::draw(double time) {
    drawShowFrame(rows, ticks, time);
    platformSwapBuffers();
    return readRenderTarget();
}

Picture ShowFrames::capture(double time) {
    return pictureOf(draw(time));
}

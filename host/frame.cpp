// One frame of the show: the run-limit test, the level meter, the picture program's inputs and
// one full-screen quad.

#include "core.h"
#include "platform.h"
#include "records.h"
#include "resources.h"

double readClock() {
    return platformClockSeconds();
}

void drawFullScreenQuad() {
    platformDrawQuad(-1.0f, -1.0f, 1.0f, 1.0f);
}

// 0.3 × the sum of the level history: summed in 32-bit float, scaled in 64-bit, rounded to 32.
float levelScale() {
    float sum = runState.levelHistory[0] + runState.levelHistory[1];
    sum = sum + runState.levelHistory[2];
    return static_cast<float>(static_cast<double>(sum) * 0.3);
}

void setPictureUniforms(double elapsed) {
    gl.glUniform1i(runState.locFont, 0);
    gl.glUniform1f(runState.locFontWidth, static_cast<float>(fontTextureWidth()));
    gl.glUniform1f(runState.locScale, levelScale());
    gl.glUniform1f(runState.locNBeats, runState.beatCounter);
    gl.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, runState.fontTexture);
    gl.glUniform1f(runState.locTime, static_cast<float>(elapsed));
    gl.glUniform2f(runState.locResolution, static_cast<float>(settings.renderWidth),
                   static_cast<float>(settings.renderHeight));
}

void renderFrame() {
    const double elapsed = runState.currentTime - runState.startTime;
    if (elapsed > settings.runLimit) platformExit(0);
    measureLevel(elapsed);
    setPictureUniforms(elapsed);
    drawFullScreenQuad();
    glFlush();
}

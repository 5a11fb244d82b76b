// Web platform: a WebGL2 context on the page's canvas, the page's animation frames in place of the
// 16 ms timer, Web Audio playing the whole soundtrack as one AudioBuffer, the page's one clock, and
// the page (web/page.js) told of every change of state. The page calls the exported web* routines,
// one step per animation frame; they run the core's own steps. Leaving the show (Escape, the run
// limit, a fatal error) unwinds to the browser's event loop and keeps the module alive, so the
// show can play again.

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>

#include "../core.h"
#include "../fatal.h"
#include "../platform.h"
#include "../records.h"
#include "../resources.h"
#include "../ticks.h"
#include "lib/schedule.h"

namespace {

constexpr const char* canvasSelector = "#show";

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
LiveTicks ticks;
std::int32_t blockCount = 0;
std::int32_t blocksDone = 0;

// The page's side of the seam (web/page.js fills Module.page).
EM_JS(void, pageProgress, (int done, int total), { Module.page.progress(done, total); });
EM_JS(void, pagePlay, (), { Module.page.play(); });
EM_JS(void, pageExit, (int code), { Module.page.exit(code); });
EM_JS(void, pageContextLost, (), { Module.page.contextLost(); });
EM_JS(double, pageClock, (), { return Module.page.clock(); });
EM_JS(void, pageStopMusic, (), { Module.page.stopMusic(); });

// Hands the soundtrack to the page as one AudioBuffer, centred as (word - 16384) / 32768 so that it
// starts at 0 with no step. The buffer ends in the middle of the music, so its last 10 ms fade
// linearly to 0. False where the page has no audio context.
EM_JS(int, playWebAudio, (const void* frames, int frameCount, int channels, int rate), {
    const audio = Module.audio;
    if (!audio) return 0;
    const silence = 16384, fullScale = 32768, fadeSeconds = 0.010;
    const words = new Uint16Array(HEAPU8.buffer, frames, frameCount * channels);
    const buffer = audio.createBuffer(channels, frameCount, rate);
    const fadeFrames = Math.min(frameCount, Math.round(rate * fadeSeconds));
    const fadeStart = frameCount - fadeFrames;
    for (let c = 0; c < channels; ++c) {
        const samples = buffer.getChannelData(c);
        for (let i = 0; i < frameCount; ++i) samples[i] = (words[i * channels + c] - silence) / fullScale;
        for (let i = fadeStart; i < frameCount; ++i) samples[i] *= (frameCount - 1 - i) / fadeFrames;
    }
    Module.page.playMusic(buffer);
    return 1;
});

// Whether the driver has finished building `program`: polled where the browser compiles in the
// background (KHR_parallel_shader_compile); elsewhere always, for the status query then waits.
EM_JS(int, programCompleted, (GLuint program), {
    const parallel = GLctx.getExtension('KHR_parallel_shader_compile');
    if (!parallel) return 1;
    return GLctx.getProgramParameter(GL.programs[program], parallel.COMPLETION_STATUS_KHR) ? 1 : 0;
});

EM_BOOL onContextLost(int, const void*, void*) {
    pageStopMusic();
    pageContextLost();
    return EM_TRUE;
}

// Test-only settings from the page's address: fewer blocks make a shorter piece that is quicker
// to precompute, and a shorter run limit reaches the end sooner. Zero keeps the show's own setting.
void applyPageSettings(int blocks, double runLimit) {
    if (blocks > 0 && blocks < soundBlockCount())
        settings.audioLength = (blocks - 0.5) * settings.blockSize / settings.sampleRate;
    if (runLimit > 0.0) settings.runLimit = runLimit;
}

ProgramBuild pendingBuild = {};

}  // namespace

void platformOpenConsole() {}

void platformOpenWindow(void*) {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    emscripten_set_canvas_element_size(canvasSelector, settings.renderWidth, settings.renderHeight);
    context = emscripten_webgl_create_context(canvasSelector, &attributes);
    if (context <= 0) fatal(Fatal::NoGlContext, "this browser offers no WebGL2");
    emscripten_webgl_make_context_current(context);
    emscripten_set_webglcontextlost_callback(canvasSelector, nullptr, EM_FALSE, onContextLost);
}

void* platformProcAddress(const char* name) {
    return emscripten_webgl_get_proc_address(name);
}

// The browser shows the canvas after every animation frame.
void platformSwapBuffers() {}

// The page's animation frames stand in for the timer.
void platformArmTimer() {}

// The page's own handlers take its events between its steps.
void platformPumpMessages() {}

// The browser runs the loop: the page calls webFrame on every animation frame from now on.
int platformRunMessageLoop() {
    pagePlay();
    return 0;
}

void* platformAllocZeroed(std::size_t bytes) {
    return std::calloc(bytes, 1);
}

void platformFree(void* block) {
    std::free(block);
}

// The page shows the line the core wrote to standard error when the show exits with 1.
void platformShowFatal(const char*) {}

// The page's one clock: the audio context's while it runs, the page's own time otherwise.
double platformClockSeconds() {
    return pageClock();
}

void platformExit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    pageStopMusic();
    pageExit(code);
    emscripten_unwind_to_js_event_loop();
}

bool platformStartAudio(void* frames, std::size_t bytes) {
    const int frameCount = static_cast<int>(bytes / (2 * settings.channelCount));
    if (playWebAudio(frames, frameCount, settings.channelCount, settings.sampleRate)) return true;
    std::printf("no audio context: the show runs silently\n");
    return false;
}

// The page's steps. Each returns to the page, which calls the next on a later animation frame.
extern "C" {

EMSCRIPTEN_KEEPALIVE void webOpenPage(int blocks, double runLimit) {
    applyPageSettings(blocks, runLimit);
    openShowContext(nullptr);
}

// The render size, between frames: the canvas's drawing buffer, the viewport and iResolution.
EMSCRIPTEN_KEEPALIVE void webSetRenderSize(int width, int height) {
    settings.renderWidth = width;
    settings.renderHeight = height;
    emscripten_set_canvas_element_size(canvasSelector, width, height);
    glViewport(0, 0, width, height);
}

// Each program is built in two steps: the start returns the program, whose completion the page
// may poll where the browser compiles in the background; the finish waits for it otherwise.
EMSCRIPTEN_KEEPALIVE GLuint webStartSoundProgram() {
    pendingBuild = startProgramBuild(soundSource, ProgramKind::Sound);
    return pendingBuild.program;
}

EMSCRIPTEN_KEEPALIVE int webProgramReady(GLuint program) {
    return programCompleted(program);
}

EMSCRIPTEN_KEEPALIVE void webFinishSoundProgram() {
    finishProgramBuild(pendingBuild);
    lookUpSoundUniforms();
    blockCount = beginSoundBlocks();
    blocksDone = 0;
    pageProgress(blocksDone, blockCount);
}

// One block per call; the count of blocks left.
EMSCRIPTEN_KEEPALIVE int webPrecomputeBlock() {
    renderSoundBlock(blocksDone++);
    pageProgress(blocksDone, blockCount);
    return blockCount - blocksDone;
}

EMSCRIPTEN_KEEPALIVE GLuint webStartPictureProgram() {
    pendingBuild = startProgramBuild(pictureSource, ProgramKind::Picture);
    return pendingBuild.program;
}

EMSCRIPTEN_KEEPALIVE void webFinishPictureProgram() {
    finishProgramBuild(pendingBuild);
    lookUpPictureUniforms();
    uploadFontTexture();
}

EMSCRIPTEN_KEEPALIVE void webPlay() {
    startPlayback();
    platformRunMessageLoop();
}

EMSCRIPTEN_KEEPALIVE void webStartShow() {
    endSoundBlocks();
    gl.glUseProgram(runState.pictureProgram);
    webPlay();
}

// One animation frame: the level meter first catches up with the 16 ms ticks that passed since
// the last frame, so it counts beats as the live show does at any display rate.
EMSCRIPTEN_KEEPALIVE void webFrame() {
    const double now = readClock();
    ticks.prepareFrame(now - runState.startTime);
    runState.currentTime = now;
    renderFrame();
}

// The show's time on the last frame drawn, for the page's size rule and its tests.
EMSCRIPTEN_KEEPALIVE double webShowTime() {
    return runState.currentTime - runState.startTime;
}

// The soundtrack's words, for the page's tests.
EMSCRIPTEN_KEEPALIVE std::uint8_t* webSampleBuffer() {
    return runState.sampleBuffer;
}

EMSCRIPTEN_KEEPALIVE int webSampleFrames() {
    return runState.sampleFrameCount;
}

// The schedule row of the last frame drawn: a change of row is where the page tries a larger size.
EMSCRIPTEN_KEEPALIVE int webScheduleRow() {
    return builtInSchedule().rowAt(webShowTime());
}

// Escape: the show ends as at the run limit.
EMSCRIPTEN_KEEPALIVE void webEnd() {
    platformExit(0);
}

}  // extern "C"

// Web platform: a WebGL2 context on the page's canvas, the page's animation frames in place of the
// 16 ms timer, Web Audio playing the whole sample buffer as one AudioBuffer, and the page
// (web/page.js) told of every change of state. The page calls the exported web* routines, one
// step per animation frame; they run the core's own steps. Leaving the show (Escape, the run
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

// Plays the 16-bit stereo frames once on the AudioContext the page made on the Start click. The
// words are the device's 16-bit PCM, offset and all; Web Audio takes them as word / 32768.
EM_JS(int, playWebAudio, (const void* frames, int frameCount, int channels, int rate), {
    const audio = Module.audio;
    if (!audio) return 0;
    const words = new Int16Array(HEAPU8.buffer, frames, frameCount * channels);
    const buffer = audio.createBuffer(channels, frameCount, rate);
    for (let c = 0; c < channels; ++c) {
        const samples = buffer.getChannelData(c);
        for (let i = 0; i < frameCount; ++i) samples[i] = words[i * channels + c] / 32768;
    }
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.start();
    Module.playing = source;
    return 1;
});

EM_JS(void, stopWebAudio, (), {
    if (Module.playing) Module.playing.stop();
    Module.playing = null;
});

EM_BOOL onContextLost(int, const void*, void*) {
    stopWebAudio();
    pageContextLost();
    return EM_TRUE;
}

// Test-only settings from the page's address: fewer blocks make a shorter piece that is quicker
// to precompute, a smaller picture is quicker to draw on a processor rasteriser, and a shorter
// run limit reaches the end sooner. Zero keeps the show's own setting.
void applyPageSettings(int blocks, int width, int height, double runLimit) {
    if (blocks > 0 && blocks < soundBlockCount())
        settings.audioLength = (blocks - 0.5) * settings.blockSize / settings.sampleRate;
    if (width > 0 && height > 0) {
        settings.renderWidth = width;
        settings.renderHeight = height;
    }
    if (runLimit > 0.0) settings.runLimit = runLimit;
}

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

double platformClockSeconds() {
    return emscripten_get_now() * 1e-3;
}

void platformExit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    stopWebAudio();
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

EMSCRIPTEN_KEEPALIVE void webOpenPage(int blocks, int width, int height, double runLimit) {
    applyPageSettings(blocks, width, height, runLimit);
    openShowContext(nullptr);
}

EMSCRIPTEN_KEEPALIVE void webBeginPrecompute() {
    buildProgram(soundSource, ProgramKind::Sound);
    lookUpSoundUniforms();
    blockCount = beginSoundBlocks();
    blocksDone = 0;
    pageProgress(blocksDone, blockCount);
}

// One block per call; true while blocks are left.
EMSCRIPTEN_KEEPALIVE int webPrecomputeBlock() {
    renderSoundBlock(blocksDone++);
    pageProgress(blocksDone, blockCount);
    return blocksDone < blockCount;
}

EMSCRIPTEN_KEEPALIVE void webPlay() {
    startPlayback();
    platformRunMessageLoop();
}

EMSCRIPTEN_KEEPALIVE void webStartShow() {
    endSoundBlocks();
    preparePicture();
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

// Escape: the show ends as at the run limit.
EMSCRIPTEN_KEEPALIVE void webEnd() {
    platformExit(0);
}

}  // extern "C"

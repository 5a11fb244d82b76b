// Web platform: a WebGL2 context on the page's canvas, the page's animation frames in place of the
// 16 ms timer, Web Audio playing the whole soundtrack as one AudioBuffer, the page's one clock, and
// the page (web/page.js) told of every change of state. The page calls the exported web* routines,
// one step per animation frame; they run the core's own steps, but for the sound blocks, which
// the page has drawn in strips, and the probe frame, which is the page's own. Leaving the show
// (Escape, the run limit, a fatal error) unwinds to the browser's event loop and keeps the module
// alive, so the show can play again.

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

// The page draws each sound block in strips, as many in one animation frame as fit its time
// budget, so that no task of the page's runs for a whole block. Each strip is read back on its
// own into its rows of the block's place in the sample buffer, which gives the same bytes as a
// read-back of the whole block.
constexpr GLsizei blockSide = 512;
constexpr int stripsPerBlock = 8;
constexpr GLsizei rowsPerStrip = blockSide / stripsPerBlock;
constexpr int bytesPerFrame = 4;
int stripsDone = 0;

// The probe: the page's own copy of the picture program, drawn into a small target of its own
// before the show, whose time tells the page which render size to start at. It is none of the
// core's records, so the core's programs, order and frames are untouched by it.
constexpr GLsizei probeWidth = 240;
constexpr GLsizei probeHeight = 135;
struct Probe {
    GLuint program;
    GLuint framebuffer;
    GLint locResolution;
};
Probe probe = {};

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

// The block's uniforms as the core's precompute sets them, with the sound program current: the
// picture program's build or the probe may have come between two strips.
void prepareBlock(std::int32_t block) {
    const double offset = static_cast<double>(block) * settings.blockSize / settings.sampleRate;
    gl.glUseProgram(runState.soundProgram);
    bindSoundBlockTarget();
    glViewport(0, 0, blockSide, blockSide);
    gl.glUniform1f(runState.locVolume, 1.0f);
    gl.glUniform1f(runState.locSampleRate, static_cast<float>(settings.sampleRate));
    gl.glUniform1f(runState.locBlockOffset, static_cast<float>(offset));
}

void drawStrip(std::int32_t block, int strip) {
    const GLint firstRow = strip * rowsPerStrip;
    const std::size_t firstFrame = static_cast<std::size_t>(block) * settings.blockSize +
                                   static_cast<std::size_t>(firstRow) * blockSide;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, firstRow, blockSide, rowsPerStrip);
    platformDrawQuad(-1.0f, -1.0f, 1.0f, 1.0f);
    glDisable(GL_SCISSOR_TEST);
    platformReadSignedBytes(0, firstRow, blockSide, rowsPerStrip, runState.sampleBuffer + firstFrame * bytesPerFrame);
}

GLuint makeProbeTarget() {
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    platformStoreTargetTexture(probeWidth, probeHeight);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return framebuffer;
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

// The count of strips to draw.
EMSCRIPTEN_KEEPALIVE int webFinishSoundProgram() {
    finishProgramBuild(pendingBuild);
    lookUpSoundUniforms();
    blockCount = beginSoundBlocks();
    blocksDone = 0;
    stripsDone = 0;
    pageProgress(blocksDone, blockCount);
    return blockCount * stripsPerBlock;
}

EMSCRIPTEN_KEEPALIVE int webStripsPerBlock() {
    return stripsPerBlock;
}

// One strip per call; the count of strips left. A block's last strip ends it as the core's
// precompute does, with its console line.
EMSCRIPTEN_KEEPALIVE int webPrecomputeStrip() {
    const std::int32_t block = stripsDone / stripsPerBlock;
    const int strip = stripsDone % stripsPerBlock;
    prepareBlock(block);
    drawStrip(block, strip);
    if (++stripsDone % stripsPerBlock == 0) {
        std::printf("Block: %d/%d\n", block, blockCount);
        pageProgress(++blocksDone, blockCount);
    }
    return blockCount * stripsPerBlock - stripsDone;
}

// The probe's program built from its own copy of the picture text, in two steps as the show's
// programs are; it is made once and drawn again by a later Start.
EMSCRIPTEN_KEEPALIVE GLuint webStartProbe() {
    if (probe.program != 0) return probe.program;
    const char* source = pictureSource;
    const GLuint shader = gl.glCreateShader(GL_FRAGMENT_SHADER);
    probe.program = gl.glCreateProgram();
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    gl.glAttachShader(probe.program, shader);
    platformAttachVertexStage(probe.program);
    gl.glLinkProgram(probe.program);
    return probe.program;
}

EMSCRIPTEN_KEEPALIVE void webFinishProbe() {
    if (probe.framebuffer != 0) return;
    probe.locResolution = gl.glGetUniformLocation(probe.program, "iResolution");
    probe.framebuffer = makeProbeTarget();
}

// One probe frame; with `waited`, waited for (its one pixel read back), so that the page can time
// it. The first is not waited for: it holds the driver's first draw of the program, which the
// page lets run in the background.
EMSCRIPTEN_KEEPALIVE void webDrawProbe(int waited) {
    gl.glUseProgram(probe.program);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, probe.framebuffer);
    glViewport(0, 0, probeWidth, probeHeight);
    gl.glUniform2f(probe.locResolution, static_cast<float>(probeWidth), static_cast<float>(probeHeight));
    platformDrawQuad(-1.0f, -1.0f, 1.0f, 1.0f);
    std::uint8_t pixel[bytesPerFrame];
    if (waited) platformReadSignedBytes(0, 0, 1, 1, pixel);
}

EMSCRIPTEN_KEEPALIVE int webProbePixels() {
    return probeWidth * probeHeight;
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

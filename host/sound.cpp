// The sound precompute (the sound program drawn block by block into a 512 × 512 target and read
// back straight into the sample buffer) and the hand-over of the buffer to the audio device.

#include <cstdio>
#include <string>

#include "core.h"
#include "fatal.h"
#include "platform.h"
#include "records.h"

namespace {

constexpr GLsizei blockSide = 512;
constexpr int bytesPerFrame = 4;
// Each block is drawn as horizontal strips, so that no single submission of the sound program runs
// long enough for a GPU watchdog to reset the driver (about 2 s on Windows). Each strip is the whole
// block's quad clipped to its rows by the scissor: a quad of the strip's own size would put its
// diagonal edge through every tile of the strip, which a tiling rasteriser shades at extra cost.
constexpr int stripsPerBlock = 8;
constexpr GLsizei rowsPerStrip = blockSide / stripsPerBlock;

// A flush makes each strip its own submission to a GPU. A software rasteriser draws on CPU threads
// that no watchdog resets, and a flush there only makes all of its threads wait at the end of each
// strip, so it gets none.
bool flushBetweenStrips = true;

// The buffer the latest precompute allocated. The show renders once and keeps it for the life of
// the process; a process that renders again (the tests, the benchmarks) releases it first, so it
// holds one buffer however often it renders.
std::uint8_t* heldBuffer = nullptr;

std::uint8_t* allocateSampleBuffer(std::size_t bytes) {
    if (heldBuffer) platformFree(heldBuffer);
    heldBuffer = static_cast<std::uint8_t*>(platformAllocZeroed(bytes));
    if (!heldBuffer) fatal(Fatal::NoSampleBuffer, std::to_string(bytes).c_str());
    return heldBuffer;
}

// The off-screen target, made by the first precompute and bound again by any later one, so that
// rendering again makes no second texture.
GLuint blockTarget = 0;

GLuint makeBlockTarget() {
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    platformStoreTargetTexture(blockSide, blockSide);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return framebuffer;
}

void drawBlockInStrips() {
    glEnable(GL_SCISSOR_TEST);
    for (int strip = 0; strip < stripsPerBlock; ++strip) {
        glScissor(0, strip * rowsPerStrip, blockSide, rowsPerStrip);
        platformDrawQuad(-1.0f, -1.0f, 1.0f, 1.0f);
        if (flushBetweenStrips) glFlush();
    }
    glDisable(GL_SCISSOR_TEST);
}

// Set for every block: a host may build the picture program between two blocks.
void setBlockUniforms(std::int32_t block) {
    const std::int32_t firstFrame = block * settings.blockSize;
    const double offset = static_cast<double>(firstFrame) / settings.sampleRate;
    gl.glUseProgram(runState.soundProgram);
    glViewport(0, 0, blockSide, blockSide);
    gl.glUniform1f(runState.locVolume, 1.0f);
    gl.glUniform1f(runState.locSampleRate, static_cast<float>(settings.sampleRate));
    gl.glUniform1f(runState.locBlockOffset, static_cast<float>(offset));
}

void renderBlock(std::int32_t block, std::uint8_t* frames) {
    setBlockUniforms(block);
    drawBlockInStrips();
    platformReadSignedBytes(0, 0, blockSide, blockSide,
                            frames + static_cast<std::size_t>(block) * settings.blockSize * bytesPerFrame);
}

}  // namespace

bool isSoftwareRenderer(const char* renderer) {
    const std::string name = renderer ? renderer : "";
    for (const char* software : {"llvmpipe", "softpipe", "SwiftShader"})
        if (name.find(software) != std::string::npos) return true;
    return false;
}

std::int32_t soundBlockCount() {
    return soundBlockCount(settings.audioLength);
}

std::int32_t soundBlockCount(double audioLength) {
    return static_cast<std::int32_t>(static_cast<double>(settings.sampleRate) * audioLength / settings.blockSize + 1.0);
}

void renderSoundBlocks() {
    const std::int32_t blockCount = beginSoundBlocks();
    for (std::int32_t block = 0; block < blockCount; ++block) {
        renderSoundBlock(block);
        platformPumpMessages();
    }
    endSoundBlocks();
}

// The precompute in three steps, for a host that draws one block per display frame.
std::int32_t beginSoundBlocks() {
    const std::int32_t blockCount = soundBlockCount();
    runState.sampleFrameCount = settings.blockSize * blockCount;
    runState.sampleBuffer = allocateSampleBuffer(soundBufferBytes());
    bindSoundBlockTarget();
    std::printf("nblocks: %d\n", blockCount);
    return blockCount;
}

void renderSoundBlock(std::int32_t block) {
    renderBlock(block, runState.sampleBuffer);
    std::printf("Block: %d/%d\n", block, soundBlockCount());
}

std::size_t soundBufferBytes() {
    return static_cast<std::size_t>(settings.blockSize) * static_cast<std::size_t>(soundBlockCount()) * bytesPerFrame;
}

// For a host that keeps buffers of its own (drift-studio renders a new piece while the old one
// plays): the target bound, and one block drawn into `frames` with the sound program current.
void bindSoundBlockTarget() {
    if (blockTarget == 0) blockTarget = makeBlockTarget();
    flushBetweenStrips = !isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    gl.glBindFramebuffer(GL_FRAMEBUFFER, blockTarget);
}

void renderSoundBlockInto(std::int32_t block, std::uint8_t* frames) {
    renderBlock(block, frames);
}

int soundStripsPerBlock() {
    return stripsPerBlock;
}

// The strip's rows, drawn as drawBlockInStrips draws them, so the bytes are the whole block's.
void renderSoundStripInto(std::int32_t block, int strip, std::uint8_t* blockFrames) {
    setBlockUniforms(block);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, strip * rowsPerStrip, blockSide, rowsPerStrip);
    platformDrawQuad(-1.0f, -1.0f, 1.0f, 1.0f);
    glDisable(GL_SCISSOR_TEST);
    const std::size_t firstFrame = static_cast<std::size_t>(strip) * rowsPerStrip * blockSide;
    platformReadSignedBytes(0, strip * rowsPerStrip, blockSide, rowsPerStrip, blockFrames + firstFrame * bytesPerFrame);
}

void endSoundBlocks() {
    glViewport(0, 0, settings.renderWidth, settings.renderHeight);
    gl.glUseProgram(0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void startPlayback() {
    platformStartAudio(runState.sampleBuffer, static_cast<std::size_t>(runState.sampleFrameCount) * bytesPerFrame);
    runState.startTime = readClock();
}

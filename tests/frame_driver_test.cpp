// The frame driver: the picture program's inputs from a given state, the run limit, and that a
// frame allocates nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core.h"
#include "glsl_harness.h"
#include "platform.h"
#include "records.h"
#include "resources.h"

// Runs renderFrame against a real context and a small probe program, then reads the uniforms back
// to see what the driver passed on. The suite builds the program once, and before each test the
// shared runState is pointed at a fresh sample buffer and a known start time; a test then sets
// currentTime and draws. The global allocation operators are replaced for the whole test binary,
// so a frame's allocations show as a difference in one counter.
extern "C" void glGetUniformfv(GLuint program, GLint location, GLfloat* values);
extern "C" void glGetUniformiv(GLuint program, GLint location, GLint* values);

namespace {

// Atomic because operator new may be called from any thread, and constant-initialised, so it is
// ready for allocations made while other globals are still being set up.
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t bytes) {
    ++allocations;
    // malloc may return null for zero bytes, which countedOrThrow would take for exhausted memory,
    // so at least one byte is requested.
    return std::malloc(bytes ? bytes : 1);
}

// aligned_alloc wants a size that is a whole, non-zero number of alignments.
void* countedAllocation(std::size_t bytes, std::align_val_t alignment) {
    ++allocations;
    const auto step = static_cast<std::size_t>(alignment);
    // Rounds up to whole alignments: at 16, a request for 20 bytes becomes 32 and one for 0
    // becomes 16.
    return std::aligned_alloc(step, (std::max<std::size_t>(bytes, 1) + step - 1) / step * step);
}

// The pack is either empty or one std::align_val_t, and overload resolution picks the matching
// countedAllocation. The nothrow operators bypass this wrapper because they must report failure as
// null.
template <typename... Alignment>
void* countedOrThrow(std::size_t bytes, Alignment... alignment) {
    if (void* p = countedAllocation(bytes, alignment...)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every replaceable form, so that whatever the driver allocates with (the nothrow forms among
// them) is counted, and released by the same allocator that gave it.
void* operator new(std::size_t bytes) { return countedOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return countedOrThrow(bytes); }
void* operator new(std::size_t bytes, std::align_val_t a) { return countedOrThrow(bytes, a); }
void* operator new[](std::size_t bytes, std::align_val_t a) { return countedOrThrow(bytes, a); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return countedAllocation(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return countedAllocation(bytes); }
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAllocation(bytes, a);
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAllocation(bytes, a);
}
// free accepts null and takes blocks from both malloc and aligned_alloc, so every form of delete
// can share this body. Releases are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// A picture program that uses every input, so that each has a location.
const char* const probeProgram = R"(#version 130
uniform float iTime;
uniform vec2 iResolution;
uniform sampler2D iFont;
uniform float iFontWidth;
uniform float iScale;
uniform float iNBeats;
void main()
{
    gl_FragColor = vec4(iTime + iScale + iNBeats + iFontWidth + iResolution.x + texture(iFont, vec2(.5)).x);
}
)";

class FrameDriver : public testing::Test {
protected:
    // The order matters: GL calls need the context, and uniform locations exist only once the
    // program is linked.
    static void SetUpTestSuite() {
        harness::openContext();
        buildProgram(probeProgram, ProgramKind::Picture);
        lookUpPictureUniforms();
        uploadFontTexture();
    }

    // Four bytes a frame for 200 seconds at 44100 frames a second, which outlasts the 180-second
    // run limit. runState only borrows this memory, so SetUp must point it at each new fixture's
    // buffer.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(4 * 44100 * 200, 0);

    void SetUp() override {
        for (std::size_t i = 0; i < buffer.size(); i += 4) buffer[i + 1] = 64;  // silence
        runState.sampleBuffer = buffer.data();
        runState.sampleFrameCount = static_cast<std::int32_t>(buffer.size() / 4);
        // A start time other than zero makes a driver that passed the absolute clock instead of
        // the elapsed time show up.
        runState.startTime = 1000.0;
    }

    static float uniform(GLint location) {
        // A failed query leaves the value untouched, so -1 marks a uniform that could not be read.
        GLfloat value = -1.0f;
        glGetUniformfv(runState.pictureProgram, location, &value);
        return value;
    }
};

TEST_F(FrameDriver, SetsTheInputsFromTheState) {
    runState.levelHistory[0] = 0.25f;
    runState.levelHistory[1] = 1.0f;
    runState.levelHistory[2] = 1.0f;
    runState.beatCounter = 41.0f;
    runState.currentTime = runState.startTime + 12.3456789;
    renderFrame();
    // The meter shifted the history and measured silence: 0 + 0.25 + 1.
    EXPECT_EQ(uniform(runState.locScale), static_cast<float>(double(0.0f + 0.25f + 1.0f) * 0.3));
    EXPECT_EQ(uniform(runState.locNBeats), 41.0f);
    // The difference has to be taken in double: near 1012 a float's steps are about 0.00006, too
    // coarse to give 12.3456789 to float precision.
    EXPECT_EQ(uniform(runState.locTime), static_cast<float>(12.3456789));
    EXPECT_EQ(uniform(runState.locFontWidth), static_cast<float>(fontTextureWidth()));
    GLfloat resolution[2] = {};
    glGetUniformfv(runState.pictureProgram, runState.locResolution, resolution);
    EXPECT_EQ(resolution[0], static_cast<float>(settings.renderWidth));
    EXPECT_EQ(resolution[1], static_cast<float>(settings.renderHeight));
    GLint unit = -1;
    glGetUniformiv(runState.pictureProgram, runState.locFont, &unit);
    EXPECT_EQ(unit, 0);
}

TEST_F(FrameDriver, RunLimitItselfIsStillDrawn) {
    runState.currentTime = runState.startTime + 180.0;
    renderFrame();
    EXPECT_EQ(uniform(runState.locTime), 180.0f);
}

TEST_F(FrameDriver, FirstTickPastTheRunLimitEndsTheProcessWithZero) {
    // The threadsafe style runs the test binary afresh for the child, which therefore sets up its
    // own GL context instead of using one inherited across a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // At 1180 a double still resolves 1e-9, whereas a float near 180 would round it away and land
    // on the limit itself.
    runState.currentTime = runState.startTime + 180.0 + 1e-9;
    EXPECT_EXIT(renderFrame(), testing::ExitedWithCode(0), "");
}

TEST_F(FrameDriver, AFrameAllocatesNothing) {
    runState.currentTime = runState.startTime + 3.0;
    // One frame is drawn before counting starts, so allocations made only on first use are left
    // out.
    renderFrame();
    const long before = allocations.load();
    for (int tick = 0; tick < 50; ++tick) {
        // Fifty ticks of 0.016 advance the clock by 0.8 to 3.8 seconds, far from the limit that
        // would end the process. The loop holds no assertions, since their own allocations would
        // be counted.
        runState.currentTime += 0.016;
        renderFrame();
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace

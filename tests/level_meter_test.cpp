// The level meter and beat counter on hand-made sample buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core.h"
#include "records.h"

namespace {

// The level grows with the distance of a word from this value, in either direction.
constexpr unsigned silence = 16384;

// A sample buffer of `frames` frames whose left words come from `left` and whose right words are
// set far from silence, so that any use of them would show.
class LevelMeter : public testing::Test {
protected:
    std::vector<std::uint8_t> bytes;

    // Each call also clears the history and the beat counter, so a test that needs several ticks
    // must make them after one fill.
    void fill(std::int32_t frames, unsigned (*left)(std::int32_t)) {
        bytes.assign(static_cast<std::size_t>(frames) * 4, 0);
        for (std::int32_t f = 0; f < frames; ++f) {
            const unsigned l = left(f), r = 16384 + 9000;
            // Words are stored low byte first, four bytes to a frame: the right word 25384 becomes
            // 40, then 99.
            bytes[f * 4 + 0] = l & 0xff;
            bytes[f * 4 + 1] = l >> 8;
            bytes[f * 4 + 2] = r & 0xff;
            bytes[f * 4 + 3] = r >> 8;
        }
        // The state only borrows the fixture's bytes. The pointer is taken after assign, which may
        // move them.
        runState.sampleBuffer = bytes.data();
        runState.sampleFrameCount = frames;
        runState.levelHistory[0] = runState.levelHistory[1] = runState.levelHistory[2] = 0.0f;
        runState.beatCounter = 0.0f;
    }

    // The bytes die with the fixture, so the shared state must not keep pointing at them.
    void TearDown() override { runState = RunState{}; }

    // Aims at the middle of the frame, so that rounding in the seconds cannot slip into a
    // neighbouring one.
    static double atFrame(std::int32_t frame) { return (frame + 0.5) / 44100.0; }

    // Not a pure query: each call is one tick that shifts the history and may count a beat.
    float levelAt(double elapsed) {
        measureLevel(elapsed);
        return runState.levelHistory[0];
    }
};

unsigned deviation100(std::int32_t) { return silence + 100; }
unsigned deviation418(std::int32_t) { return silence + 418; }
unsigned deviation419(std::int32_t) { return silence + 419; }
unsigned deviationMinus419(std::int32_t) { return silence - 419; }
unsigned allSilent(std::int32_t) { return silence; }
unsigned allZero(std::int32_t) { return 0; }

TEST_F(LevelMeter, LevelOfAUniformWindow) {
    struct Case {
        unsigned (*left)(std::int32_t);
        float level;
        double tolerance;
    };
    // A window of 512 equal words deviating by d gives 6 (d / 1024)^2, capped at 1. So 100 gives
    // about 0.0572, 418 just under 1, and 419 about 1.0046, which is capped.
    const Case cases[] = {
        {allSilent, 0.0f, 0.0},       {deviation100, 0.0572f, 5e-5}, {deviation418, 0.99977f, 5e-6},
        {deviation419, 1.0f, 0.0},    {deviationMinus419, 1.0f, 0.0}, {allZero, 1.0f, 0.0},
    };
    for (const Case& c : cases) {
        fill(4096, c.left);
        const float level = levelAt(atFrame(2000));
        EXPECT_NEAR(level, c.level, c.tolerance) << "first word " << c.left(0);
    }
    fill(4096, deviation418);
    EXPECT_LT(levelAt(atFrame(2000)), 1.0f) << "a deviation of 418 is not yet full";
}

// The reference level of a window given as the multiset of its left words, in double.
double referenceLevel(const std::vector<unsigned>& words) {
    double sum = 0.0;
    for (unsigned w : words) sum += std::pow((double(w) - 16384.0) / 1024.0, 2);
    return std::min(sum * 3.0 / 256.0, 1.0);
}

// Deviations run from 0 to 288, which keeps the level near 0.16, far from the cap that would hide
// a wrong window.
unsigned rampWords(std::int32_t f) { return silence + 3 * static_cast<unsigned>(f % 97); }

TEST_F(LevelMeter, WindowIsClampedIntoTheBuffer) {
    fill(4096, rampWords);
    // The window around frame 0 spans -256 to 255. Its 256 negative frames repeat frame 0, which
    // with frame 0 itself makes 257 copies.
    std::vector<unsigned> atStart(257, rampWords(0));
    for (int f = 1; f <= 255; ++f) atStart.push_back(rampWords(f));
    EXPECT_NEAR(levelAt(0.0), referenceLevel(atStart), 1e-6);
    EXPECT_NEAR(levelAt(-3.0), referenceLevel(atStart), 1e-6) << "before the start of playback";

    // Around frame 4095 the second half, 4095 to 4350, reads the last frame 256 times.
    std::vector<unsigned> pastEnd(256, rampWords(4095));
    for (int f = 4095 - 256; f < 4095; ++f) pastEnd.push_back(rampWords(f));
    EXPECT_NEAR(levelAt(atFrame(4095)), referenceLevel(pastEnd), 1e-6);
    EXPECT_NEAR(levelAt(1000.0), referenceLevel(pastEnd), 1e-6) << "long after the end";

    std::vector<unsigned> middle;
    for (int f = 1000 - 256; f < 1000 + 256; ++f) middle.push_back(rampWords(f));
    EXPECT_NEAR(levelAt(atFrame(1000)), referenceLevel(middle), 1e-6);
}

TEST_F(LevelMeter, RightWordsNeverCount) {
    fill(2048, allSilent);
    EXPECT_EQ(levelAt(atFrame(1000)), 0.0f);
}

TEST_F(LevelMeter, HistoryShiftsAndBeatsCountSustainedFullLevels) {
    fill(8192, [](std::int32_t f) { return f < 4096 ? silence + 296 : silence + 500; });
    const float half = levelAt(atFrame(1000));
    EXPECT_NEAR(half, 0.5f, 0.01f);
    // The history holds three levels, so the half level leaves it at the third full tick; ticks 3,
    // 4 and 5 make the count of 3.
    for (int tick = 0; tick < 5; ++tick) levelAt(atFrame(6000));
    EXPECT_EQ(runState.beatCounter, 3.0f);
    EXPECT_EQ(runState.levelHistory[0], 1.0f);

    fill(8192, allSilent);
    levelAt(atFrame(1000));
    levelAt(atFrame(1000));
    EXPECT_EQ(levelScale(), 0.0f);
}

TEST_F(LevelMeter, ScaleIsThreeTenthsOfTheHistory) {
    struct Case {
        float history[3];
        float scale;
    };
    // The scale is 0.3 times the sum of the history: 0.3 * 0.875 = 0.2625.
    const Case cases[] = {{{0, 0, 0}, 0.0f}, {{1, 1, 1}, 0.9f}, {{1, 0, 0}, 0.3f}, {{0.5f, 0.25f, 0.125f}, 0.2625f}};
    for (const Case& c : cases) {
        std::copy(std::begin(c.history), std::end(c.history), runState.levelHistory);
        EXPECT_EQ(levelScale(), c.scale);
    }
}

}  // namespace

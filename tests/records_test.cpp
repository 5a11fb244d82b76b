// The settings' derived values: block count, frame count, buffer size and duration.

#include <gtest/gtest.h>

#include "core.h"
#include "records.h"

namespace {

// Copies the global settings where it is declared and puts them back at the end of the scope, even
// when a failed ASSERT returns early. Declare it before the first change.
struct SettingsGuard {
    Settings saved = settings;
    ~SettingsGuard() { settings = saved; }
};

TEST(DerivedValues, DefaultsGiveTwentyThreeBlocks) {
    EXPECT_EQ(soundBlockCount(), 23);
    // 23 blocks of 262144 samples.
    EXPECT_EQ(settings.blockSize * soundBlockCount(), 6029312);
    EXPECT_EQ(static_cast<long long>(settings.blockSize) * soundBlockCount() * 4, 24117248);
    EXPECT_NEAR(static_cast<double>(settings.blockSize) * soundBlockCount() / settings.sampleRate, 136.72, 0.005);
}

TEST(DerivedValues, WholeNumberOfBlocksStillGetsOneMore) {
    SettingsGuard guard;
    // Exactly 22 blocks of sound give 23, and no sound at all still gives 1.
    settings.audioLength = 22.0 * settings.blockSize / settings.sampleRate;
    EXPECT_EQ(soundBlockCount(), 23);
    settings.audioLength = 0.0;
    EXPECT_EQ(soundBlockCount(), 1);
}

TEST(Records, RunStateStartsAtZero) {
    EXPECT_EQ(runState.beatCounter, 0.0f);
    EXPECT_EQ(runState.levelHistory[0] + runState.levelHistory[1] + runState.levelHistory[2], 0.0f);
    EXPECT_EQ(runState.sampleBuffer, nullptr);
    // Holds only while nothing earlier in the process has opened a GL context.
    EXPECT_EQ(gl.glCreateShader, nullptr);
}

}  // namespace

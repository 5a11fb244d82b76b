// The precompute draws each sound block as horizontal strips; the buffer must hold word for word
// what one full-screen draw per block gives on the same GL.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "core.h"
#include "glsl_harness.h"
#include "records.h"
#include "resources.h"

namespace {

constexpr std::int32_t framesPerBlock = 512 * 512;
constexpr std::int32_t rowsPerStrip = 64;

// The first row of the block (0 to 511) whose bytes differ, or -1.
int firstDifferentRow(const std::uint8_t* a, const std::uint8_t* b) {
    for (int row = 0; row < 512; ++row)
        if (std::memcmp(a + row * 512 * 4, b + row * 512 * 4, 512 * 4) != 0) return row;
    return -1;
}

std::size_t distinctLeftWords(const std::uint8_t* frames) {
    std::set<unsigned> words;
    for (std::int32_t frame = 0; frame < framesPerBlock; ++frame)
        words.insert(frames[4 * frame] | (frames[4 * frame + 1] << 8));
    return words.size();
}

TEST(SoundStrips, EveryBlockEqualsOneFullScreenDrawWordForWord) {
    harness::openContext();
    testing::internal::CaptureStdout();
    precomputeSound();
    testing::internal::GetCapturedStdout();
    const std::int32_t blocks = soundBlockCount();
    ASSERT_EQ(runState.sampleFrameCount, blocks * framesPerBlock);

    std::vector<std::uint8_t> oneDraw(static_cast<std::size_t>(framesPerBlock) * 4);
    for (std::int32_t block = 0; block < blocks; ++block) {
        harness::renderSoundBlockInOneDraw(block, oneDraw.data());
        const std::uint8_t* strips = runState.sampleBuffer + static_cast<std::size_t>(block) * framesPerBlock * 4;
        const int row = firstDifferentRow(strips, oneDraw.data());
        EXPECT_EQ(row, -1) << "block " << block << " differs first in row " << row << " (strip "
                           << row / rowsPerStrip << ")";
    }
    // The comparison means something only where the song is not silent.
    EXPECT_GT(distinctLeftWords(runState.sampleBuffer + 4 * framesPerBlock), 1000u);
}

// A host that draws a strip at a time between its frames (drift-studio's reload) gets the same
// bytes; the strips drawn out of order, as the studio's are when a new save overtakes a block.
TEST(SoundStrips, ABlockDrawnStripByStripEqualsThePrecompute) {
    harness::openContext();
    testing::internal::CaptureStdout();
    precomputeSound();
    testing::internal::GetCapturedStdout();
    const std::int32_t block = 3;
    std::vector<std::uint8_t> frames(static_cast<std::size_t>(framesPerBlock) * 4);
    bindSoundBlockTarget();
    for (int strip = soundStripsPerBlock() - 1; strip >= 0; --strip) renderSoundStripInto(block, strip, frames.data());
    endSoundBlocks();
    const std::uint8_t* precomputed = runState.sampleBuffer + static_cast<std::size_t>(block) * framesPerBlock * 4;
    const int row = firstDifferentRow(frames.data(), precomputed);
    EXPECT_EQ(row, -1) << "strip " << row / rowsPerStrip << " differs first in row " << row;
    EXPECT_GT(distinctLeftWords(frames.data()), 1000u);
}

// Strips are flushed one by one only on a GPU, where a watchdog counts each submission.
TEST(SoundStrips, OnlySoftwareRenderersGoWithoutFlushes) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Google SwiftShader", true},
        {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"WebKit WebGL", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software) << (c.renderer ? c.renderer : "(no renderer)");
}

}  // namespace

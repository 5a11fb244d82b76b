// The sound path through the real GL: texel addressing, the block precompute into the sample
// buffer, the output encoding as it arrives after the signed-byte read-back, and the WAV file.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core.h"
#include "glsl_harness.h"
#include "offscreen/soundtrack.h"
#include "records.h"

// Declared by hand and called directly, unlike glUseProgram below, which goes through the `gl`
// table; the link must therefore supply this symbol.
extern "C" void glGetIntegerv(GLenum name, GLint* values);

namespace {

// Puts the global settings back when a test's scope ends, also when a failed ASSERT returns early.
// `renderWithSong` overwrites `audioLength` and leaves it so, hence a guard at the top of each
// test here.
struct SettingsGuard {
    Settings saved = settings;
    ~SettingsGuard() { settings = saved; }
};

// Joins the first two bytes of a four-byte frame, low byte first: bytes 0 and 64 give 16384. The
// index is not checked, so `frame` must lie inside the last render.
unsigned leftWord(std::int64_t frame) {
    const std::uint8_t* p = runState.sampleBuffer + frame * 4;
    return p[0] | (p[1] << 8);
}
unsigned rightWord(std::int64_t frame) {
    const std::uint8_t* p = runState.sampleBuffer + frame * 4;
    return p[2] | (p[3] << 8);
}

// Builds the sound program from the real header and entry around a test song, and renders the
// blocks that `audioLength` asks for; returns the console output.
std::string renderWithSong(const std::string& song, double audioLength) {
    // The context has to exist before the program is built, and the uniforms are looked up on the
    // program just built. Each call replaces the program and the contents of
    // `runState.sampleBuffer`, so words of an earlier song must be read before the next call.
    harness::openContext();
    const std::string text = harness::readShader("sound/header.glsl") + song + harness::readShader("sound/entry.glsl");
    settings.audioLength = audioLength;
    testing::internal::CaptureStdout();
    buildProgram(text.c_str(), ProgramKind::Sound);
    lookUpSoundUniforms();
    renderSoundBlocks();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Seven song levels far apart: the level of each frame tells its frame index modulo 7. Since 512
// and 262,144 are both 1 modulo 7, a frame read back into the wrong column, row or block shows.
const char* const frameIndexSong = R"(
float song(float t)
{
    float k = floor(t * 44100. + .5);
    return (mod(k, 7.) - 3.) * .25;
}
)";

// Learns the word of each level (0 to 6) from the real encoder instead of recomputing it. The
// first call renders, which overwrites the sample buffer and `audioLength`; later calls only read
// the table.
unsigned expectedWordForLevel(int level) {
    static std::vector<unsigned> words;
    if (words.empty()) {
        // 5.944308 s is one block, 262144 / 44100, so block n holds the constant level n. The
        // length of 6.5 blocks takes in all seven, and frame 1000 lies well clear of a block's
        // edge, where rounding could pick the neighbouring level.
        const std::string song = "float song(float t) { return (floor(t / 5.944308) - 3.) * .25; }\n";
        renderWithSong(song, 6.5 * 262144.0 / 44100.0);
        for (int block = 0; block < 7; ++block) words.push_back(leftWord(std::int64_t(block) * 262144 + 1000));
    }
    return words[static_cast<std::size_t>(level)];
}

int levelOfWord(unsigned word) {
    for (int level = 0; level < 7; ++level)
        if (expectedWordForLevel(level) == word) return level;
    // No frame index modulo 7 is -1, so an unknown word counts as misplaced.
    return -1;
}

TEST(SoundPath, EveryFrameHoldsTheSampleOfItsOwnTime) {
    SettingsGuard guard;
    // Fills the table first: filled later, from inside the checks, it would overwrite the render
    // under test.
    for (int level = 0; level < 7; ++level) expectedWordForLevel(level);
    const std::string console = renderWithSong(frameIndexSong, Settings{}.audioLength);
    ASSERT_EQ(runState.sampleFrameCount, 6029312);

    std::string expected = "debugging shader.\nshader compilation successful.\nsfx_debuggednblocks: 23\n";
    for (int block = 0; block < 23; ++block) expected += "Block: " + std::to_string(block) + "/23\n";
    EXPECT_EQ(console, expected);

    // Counted, not expected one by one, so that a shifted block gives one failure and not hundreds
    // of thousands.
    std::int64_t misplaced = 0;
    for (std::int64_t frame = 0; frame < 2 * 262144; ++frame) misplaced += levelOfWord(leftWord(frame)) != frame % 7;
    EXPECT_EQ(misplaced, 0) << "frames of blocks 0 and 1 whose sample belongs to another time";
    // The end of the first 512-frame row and the start of the second, the start of block 1, then
    // the last block (22 * 262144 = 5767168): its first frame, the end of its first row, and its
    // last frame.
    for (std::int64_t frame : {511LL, 512LL, 262144LL, 5767168LL, 5767168LL + 511, 6029311LL})
        EXPECT_EQ(levelOfWord(leftWord(frame)), frame % 7) << "frame " << frame;
}

TEST(SoundPath, EncodingArrivesAsTheDescribedWords) {
    SettingsGuard guard;
    struct Row {
        const char* song;  // before tanh; tanh(20) is 1 in 32-bit float
        unsigned word;
    };
    // The two bytes of a word are read back separately, and as signed bytes neither exceeds 127.
    // So full scale is 127 * 256 + 0 = 32512, not 65535, and the song value 1 arrives as 112 * 256
    // + 61 = 28733.
    const std::vector<Row> rows = {{"-20.", 0}, {"-1.", 3906}, {"0.", 16384}, {"1.", 28733}, {"20.", 32512}};
    for (const Row& row : rows) {
        renderWithSong(std::string("float song(float t) { return ") + row.song + "; }\n", 0.0);
        EXPECT_EQ(leftWord(777), row.word) << "song " << row.song;
        EXPECT_EQ(rightWord(777), row.word) << "song " << row.song;
    }
    renderWithSong("float song(float t) { return 0.; }\n", 0.0);
    // Silence is the middle word 16384, low byte first, in both channels; it is not a frame of
    // zero bytes.
    const std::uint8_t silence[4] = {0, 64, 0, 64};
    EXPECT_EQ(std::memcmp(runState.sampleBuffer + 4 * 123, silence, 4), 0);
}

TEST(SoundPath, LeftAndRightWordsAreAlwaysEqual) {
    SettingsGuard guard;
    renderWithSong("float song(float t) { return sin(t * 3000.) * 1.3; }\n", 0.0);
    std::int64_t different = 0;
    for (std::int64_t frame = 0; frame < 262144; ++frame) different += leftWord(frame) != rightWord(frame);
    EXPECT_EQ(different, 0);
}

TEST(SoundPath, PrecomputeRestoresTheWindowState) {
    SettingsGuard guard;
    renderWithSong("float song(float t) { return 0.; }\n", 0.0);
    GLint viewport[4] = {};
    glGetIntegerv(0x0BA2, viewport);  // GL_VIEWPORT
    EXPECT_EQ(viewport[2], settings.renderWidth);
    EXPECT_EQ(viewport[3], settings.renderHeight);
    // Starting from -1, a query that writes nothing cannot pass for the expected 0.
    GLint program = -1, framebuffer = -1;
    glGetIntegerv(0x8B8D, &program);      // GL_CURRENT_PROGRAM
    glGetIntegerv(0x8CA6, &framebuffer);  // GL_FRAMEBUFFER_BINDING
    EXPECT_EQ(program, 0);
    EXPECT_EQ(framebuffer, 0);
}

// Bytes the process holds from the allocator, from its heaps and its mapped chunks alike.
long long heldBytes() {
    // Both fields count memory in use, so heap space that was freed but not yet returned to the
    // system does not look like a leak.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

TEST(SoundPath, RenderingAgainReleasesTheEarlierBuffer) {
    SettingsGuard guard;
    renderWithSong("float song(float t) { return 0.; }\n", 0.0);
    const long long bufferBytes = runState.sampleFrameCount * 4LL;
    // Taken after one render, so the buffer that is rightly held is already in the baseline. One
    // block is 1,048,576 bytes; eight leaked buffers would add eight times that, while small
    // allocations elsewhere stay under the limit of one.
    const long long before = heldBytes();
    constexpr int renders = 8;
    testing::internal::CaptureStdout();
    for (int render = 0; render < renders; ++render) {
        // A render leaves no program bound, as the test above checks, so the sound program must be
        // bound again before each one.
        gl.glUseProgram(runState.soundProgram);
        renderSoundBlocks();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_LT(heldBytes() - before, bufferBytes) << renders << " more renders of a " << bufferBytes << "-byte buffer";
}

TEST(WaveFile, HoldsTheBufferWordsBehindAStandardHeader) {
    SettingsGuard guard;
    renderWithSong("float song(float t) { return sin(t * 2000.); }\n", 0.0);
    std::vector<std::uint8_t> bytes;
    // Chunks are joined in the order they come, so the checks do not depend on how the stream is
    // cut.
    ASSERT_TRUE(streamWave(SoundtrackWords::Exact, wholeSoundtrack(), [&](const std::vector<std::uint8_t>& chunk) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return true;
    }));
    ASSERT_EQ(bytes.size(), 44u + 262144u * 4u);
    // Little-endian whatever the host. The top byte is made unsigned before its shift, since a
    // value of 128 or more would reach the sign bit of an int.
    auto u32 = [&](int at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | unsigned(bytes[at + 3]) << 24; };
    auto u16 = [&](int at) { return unsigned(bytes[at] | bytes[at + 1] << 8); };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own eight-byte chunk head: 1048620 - 8 = 1048612.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    // A 16-byte format chunk: PCM (1), two channels, 44100 frames a second, 44100 * 4 = 176400
    // bytes a second, 4 bytes a frame, 16 bits a sample.
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 176400u);
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(u32(40), 262144u * 4u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, runState.sampleBuffer, 262144 * 4), 0);
}

}  // namespace

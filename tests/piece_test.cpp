// The whole piece as the show renders it: all 23 blocks of the real sound program read back into
// the sample buffer, once; and each track alone at the same sample times, silent outside its
// sections.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "glsl_harness.h"
#include "records.h"
#include "resources.h"
#include "score_arrays.h"

namespace {

constexpr double beatsPerSecond = 77.5 / 60.0;
constexpr double loopLength = 72.0;
constexpr std::int64_t blockSize = 512 * 512;
constexpr unsigned silence = 16384;

unsigned word(std::int64_t frame, int channel) {
    const std::uint8_t* p = runState.sampleBuffer + frame * 4 + channel * 2;
    return p[0] | (p[1] << 8);
}

// The block offset as the host sends it and the texel index within the block, as the program
// combines them.
struct SampleTime {
    float blockOffset;
    float texel;
};

SampleTime timeOfFrame(std::int64_t frame) {
    const std::int64_t block = frame / blockSize;
    return {static_cast<float>(static_cast<double>(block * blockSize) / 44100.0), static_cast<float>(frame % blockSize)};
}

double beatsSinceStart(std::int64_t frame) {
    const SampleTime time = timeOfFrame(frame);
    return (time.blockOffset + time.texel / 44100.0) * beatsPerSecond;
}

double beatOfFrame(std::int64_t frame) {
    return std::fmod(beatsSinceStart(frame), loopLength);
}

int passOfFrame(std::int64_t frame) {
    return static_cast<int>(beatsSinceStart(frame) / loopLength);
}

// The arrangement's section whose inside, a quarter beat from either end, holds the beat; or
// past the end of the table when none does.
std::size_t sectionWellInside(double beat) {
    std::size_t s = 0;
    while (s < arrangement.size() && !(beat > arrangement[s].from + 0.25 && beat < arrangement[s].to - 0.25)) ++s;
    return s;
}

// Renders the whole piece with the real sound program into the sample buffer.
void renderThePiece() {
    harness::openContext();
    testing::internal::CaptureStdout();
    precomputeSound();
    testing::internal::GetCapturedStdout();
}

// The word that the read-back gives for the 16-bit code u.
unsigned wordOfCode(unsigned u) {
    const unsigned low = u % 256, high = std::min(u / 256, 255u);
    return 256 * static_cast<unsigned>(std::lround(127.0 * high / 255)) + static_cast<unsigned>(std::lround(127.0 * low / 255));
}

// One render of the whole piece. The song is clamped to [-1, 1], so tanh keeps every code within
// those of -tanh 1 and tanh 1 (7812 and 57723, the words 3906 and 28733); the read-back is not
// monotonic (within a high byte the low byte adds up to 127), so those codes' words span
// 3840..28799, and every word must be one of them. Well inside every section of each of the three
// passes the buffer reaches, the music is heard.
TEST(Piece, RenderedWordsComeFromTheClampedRangeAndEverySectionSounds) {
    renderThePiece();
    ASSERT_EQ(runState.sampleFrameCount, 23 * blockSize);
    ASSERT_EQ(wordOfCode(7812), 3906u);
    ASSERT_EQ(wordOfCode(57723), 28733u);
    std::vector<bool> reachable(65536, false);
    for (unsigned u = 7812; u <= 57723; ++u) reachable[wordOfCode(u)] = true;
    std::int64_t unreachable = 0, different = 0;
    unsigned lowest = silence, highest = silence;
    std::vector<std::int64_t> sounding(3 * arrangement.size(), 0);
    for (std::int64_t frame = 0; frame < runState.sampleFrameCount; ++frame) {
        const unsigned left = word(frame, 0), right = word(frame, 1);
        unreachable += !reachable[left];
        different += left != right;
        lowest = std::min(lowest, left);
        highest = std::max(highest, left);
        const std::size_t section = sectionWellInside(beatOfFrame(frame));
        if (section < arrangement.size() && left != silence) ++sounding[passOfFrame(frame) * arrangement.size() + section];
    }
    EXPECT_EQ(unreachable, 0) << "words from " << lowest << " to " << highest;
    EXPECT_EQ(different, 0);
    EXPECT_GE(lowest, 3840u);
    EXPECT_LE(highest, 28799u);

    const double lastBeat = beatOfFrame(runState.sampleFrameCount - 1);
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t s = 0; s < arrangement.size(); ++s) {
            if (pass == 2 && arrangement[s].to - 0.25 > lastBeat) continue;
            EXPECT_GT(sounding[pass * arrangement.size() + s], 10000) << "pass " << pass << ", section " << s;
        }
}

// Each track alone (DEBUG_ONLY_TRACK) at every fifth sample time of the buffer that lies outside
// its sections: exactly silent. A note starting on the closing downbeat may ring an eighth beat.
TEST(Piece, EachTrackAloneIsSilentOutsideItsSections) {
    const std::string entry = "vec4 evaluate(vec4 a) { return vec4(song(a.x + a.y / 44100.)); }\n";
    const std::vector<std::string> files = harness::filesThrough("sound", "sequencer");
    constexpr double margin = 0.001;
    for (int track = 0; track < 9; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        std::vector<harness::Vec4> inputs;
        for (std::int64_t frame = 0; frame < soundBlockCount() * blockSize; frame += 5) {
            const double beat = beatOfFrame(frame);
            bool nearSection = false;
            for (double probe : {beat - 0.125 - margin, beat - margin, beat + margin})
                nearSection = nearSection || listed(track, static_cast<float>(std::fmod(probe + loopLength, loopLength)));
            if (nearSection) continue;
            const SampleTime time = timeOfFrame(frame);
            inputs.push_back({time.blockOffset, time.texel, 0, 0});
        }
        ASSERT_GT(inputs.size(), 10000u);
        const unsigned program =
            harness::compile(files, entry, "#define DEBUG_ONLY_TRACK " + std::to_string(track));
        std::int64_t audible = 0;
        for (std::size_t from = 0; from < inputs.size(); from += 1 << 20) {
            const std::vector<harness::Vec4> batch(inputs.begin() + from,
                                                   inputs.begin() + std::min(inputs.size(), from + (1 << 20)));
            for (const harness::Vec4& result : harness::evaluate(program, batch)) audible += result[0] != 0.0f;
        }
        EXPECT_EQ(audible, 0) << "of " << inputs.size() << " sample times outside the track's sections";
    }
}

}  // namespace

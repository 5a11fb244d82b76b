// The level meter: loudness of the left channel in a 512-frame window around the playback
// position, read from the sample buffer itself, and the beat counter it drives.

#include <algorithm>

#include "core.h"
#include "records.h"

namespace {

constexpr int windowFrames = 512;
constexpr int windowLead = 256;
constexpr float silenceWord = 16384.0f;
// A word of 17408 lies 1024 above silence and so adds exactly 1 to the sum.
constexpr float wordScale = 9.5367431640625e-07f;  // 2^-20: ((w - 16384) / 1024)^2
// The level reaches 1 once the sum is 256/3, about 85.3, which is a mean of 1/6 over the 512
// frames.
constexpr float levelGain = 0.01171875f;           // 3/256

unsigned leftWord(std::int32_t frame) {
    const std::uint8_t* bytes = runState.sampleBuffer + static_cast<std::size_t>(frame) * 4;
    return static_cast<unsigned>(bytes[0]) | (static_cast<unsigned>(bytes[1]) << 8);
}

float windowLevel(std::int32_t position, std::int32_t last) {
    const std::int32_t first = position - windowLead;
    float sum = 0.0f;
    for (int k = 0; k < windowFrames; ++k) {
        // Past either end the edge frame repeats: at position 0 the first 256 reads all take frame
        // 0.
        const std::int32_t index = std::clamp(first + k, 0, last);
        const float d = static_cast<float>(leftWord(index)) - silenceWord;
        sum = sum + (d * d) * wordScale;
    }
    float level = sum * levelGain;
    // Written as a negated test so that a NaN also becomes 0.
    if (!(level > 0.0f)) level = 0.0f;
    if (!(level < 1.0f)) level = 1.0f;
    return level;
}

}  // namespace

void measureLevel(double elapsed) {
    float* history = runState.levelHistory;
    // The oldest slot is overwritten first; the other order would copy one level into both.
    history[2] = history[1];
    history[1] = history[0];
    const std::int32_t last = runState.sampleFrameCount - 1;
    std::int32_t position = static_cast<std::int32_t>(static_cast<double>(settings.sampleRate) * elapsed);
    position = std::max(std::min(position, last), 0);
    history[0] = windowLevel(position, last);
    // Levels stop at 1, so the sum is 3 only when three successive frames are all at full level.
    if ((history[1] + history[2]) + history[0] == 3.0f) runState.beatCounter += 1.0f;
}

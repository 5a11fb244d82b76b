// What drift-studio's device played (SDL's disk driver writes it to a file) against the show's
// own sample buffer: stretches equal to the buffer, the fades by their formula, silence.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core.h"
#include "glsl_harness.h"
#include "player.h"
#include "records.h"

namespace studio_audio {

inline constexpr int sampleRate = 44100;
inline constexpr std::size_t bytesPerFrame = 4;
using ::fadeFrames;
using ::silentWord;

// The show's own sample buffer, from the built-in programs on the headless platform.
inline const std::vector<std::uint8_t>& showBuffer() {
    static const std::vector<std::uint8_t> buffer = [] {
        harness::openContext();
        precomputeSound();
        return std::vector<std::uint8_t>(runState.sampleBuffer,
                                         runState.sampleBuffer + static_cast<std::size_t>(runState.sampleFrameCount) * 4);
    }();
    return buffer;
}

template <typename Bytes>
int wordAt(const Bytes& bytes, std::size_t frame, int channel) {
    const std::size_t at = frame * bytesPerFrame + 2 * static_cast<std::size_t>(channel);
    return static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

inline std::size_t framesIn(const std::string& played) {
    return played.size() / bytesPerFrame;
}

// How many frames from `playedFrom` in `played` equal the buffer from frame `from`.
inline std::size_t matchingFrames(const std::string& played, std::size_t playedFrom, std::size_t from) {
    const std::vector<std::uint8_t>& buffer = showBuffer();
    std::size_t frames = 0;
    while ((playedFrom + frames + 1) * bytesPerFrame <= played.size() &&
           (from + frames + 1) * bytesPerFrame <= buffer.size() &&
           std::memcmp(played.data() + (playedFrom + frames) * bytesPerFrame,
                       buffer.data() + (from + frames) * bytesPerFrame, bytesPerFrame) == 0)
        ++frames;
    return frames;
}

// The first frame from `from` on that is neither SDL's zero frames (before the studio's first
// buffer) nor the silent word in both channels.
inline std::size_t firstSounding(const std::string& played, std::size_t from) {
    std::size_t frame = from;
    while (frame < framesIn(played)) {
        const int left = wordAt(played, frame, 0), right = wordAt(played, frame, 1);
        if (!((left == 0 && right == 0) || (left == silentWord && right == silentWord))) break;
        ++frame;
    }
    return frame;
}

// The largest difference of a word from the frame before, in either channel, over [from, to).
inline int largestStep(const std::string& played, std::size_t from, std::size_t to) {
    int largest = 0;
    for (std::size_t frame = std::max<std::size_t>(from, 1); frame < to && frame < framesIn(played); ++frame)
        for (int channel = 0; channel < 2; ++channel)
            largest = std::max(largest, std::abs(wordAt(played, frame, channel) - wordAt(played, frame - 1, channel)));
    return largest;
}

// The largest distance, over a fade of F frames from `playedAt`, of the played words from the
// buffer's words from `from` brought towards silence by gain(i) / F.
template <typename Gain>
double fadeError(const std::string& played, std::size_t playedAt, std::size_t from, Gain gain) {
    const std::vector<std::uint8_t>& buffer = showBuffer();
    double worst = 0.0;
    for (int i = 0; i < fadeFrames; ++i)
        for (int channel = 0; channel < 2; ++channel) {
            const double expected =
                (wordAt(buffer, from + i, channel) - silentWord) * static_cast<double>(gain(i)) / fadeFrames + silentWord;
            worst = std::max(worst, std::abs(wordAt(played, playedAt + i, channel) - expected));
        }
    return worst;
}

inline int falling(int i) {
    return fadeFrames - i;
}
inline int rising(int i) {
    return i;
}

// A fade's first frames and last frames are close to the music itself and can equal it (or, for
// its first frames, the silent word), so a fade is looked for a few frames either side of where
// the music stops equalling the buffer or starts sounding.
inline constexpr std::size_t fadeOverlap = 32;
// Loud music sits at the clamped word for hundreds of frames at a time, so a stretch is taken for
// the buffer's only when this long.
inline constexpr std::size_t telling = 4096;

struct FadeStart {
    std::size_t played;
    std::size_t from;
};

// The fade in, by its formula, to the buffer's frames from within `window` of `near`, followed by
// the buffer itself: searched from the first frame after `after` that sounds.
inline std::optional<FadeStart> fadeInNear(const std::string& played, std::size_t after, std::size_t near,
                                           std::size_t window = sampleRate) {
    const std::size_t first = firstSounding(played, after);
    if (first + fadeFrames >= framesIn(played)) return std::nullopt;
    const std::size_t need = std::min(telling, framesIn(played) - first - fadeFrames);
    for (std::size_t from = near > window ? near - window : 0; from <= near + window; ++from)
        for (std::size_t overlap = 0; overlap <= fadeOverlap && overlap <= first - after; ++overlap) {
            const std::size_t at = first - overlap;
            if (matchingFrames(played, at + fadeFrames, from + fadeFrames) >= need &&
                fadeError(played, at, from, rising) <= 1.0)
                return FadeStart{at, from};
        }
    return std::nullopt;
}

// The fade out after a stretch equal to the buffer that ends before the played frame `end` (the
// buffer's frame `from`): it starts there or a few frames before.
inline std::optional<FadeStart> fadeOutAt(const std::string& played, std::size_t end, std::size_t from) {
    for (std::size_t overlap = 0; overlap <= fadeOverlap && overlap <= end; ++overlap)
        if (fadeError(played, end - overlap, from - overlap, falling) <= 1.0) return FadeStart{end - overlap, from - overlap};
    return std::nullopt;
}

}  // namespace studio_audio

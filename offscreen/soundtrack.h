// The soundtrack as 16-bit stereo WAV files: the exact words the show plays, centred on 16384
// (half of full scale), or the same samples minus 16384, which swing around zero.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

enum class SoundtrackWords { Exact, Centred };

// Sample frames of the soundtrack; past the end of the sample buffer it is silence.
struct SoundSpan {
    long first = 0;
    long count = 0;
};

// The whole sample buffer.
SoundSpan wholeSoundtrack();
// The sound under `frameCount` video frames at `fps` from `from` seconds: exactly as long.
SoundSpan soundUnderFrames(double from, long frameCount, int fps);

// Takes the next bytes of a WAV file; false when they could not be written.
using WaveChunkSink = std::function<bool(const std::vector<std::uint8_t>& bytes)>;
// Hands a WAV file's bytes to `put`, the header first and then the samples a chunk at a time,
// until it answers false. True when every chunk was taken.
bool streamWave(SoundtrackWords words, SoundSpan span, const WaveChunkSink& put);

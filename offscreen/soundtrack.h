// The soundtrack as 16-bit stereo WAV files: the exact words the show plays, centred on 16384
// (half of full scale), or the same samples minus 16384, which swing around zero.
#pragma once

#include <string>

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

// Writes the WAV file at `file` as it is (no partial name). Returns the reason it failed, or empty.
std::string writeWave(const std::string& file, SoundtrackWords words, SoundSpan span);

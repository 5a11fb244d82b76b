/*
 * Writes a stretch of the sample buffer as a WAV stream, a header followed by chunks of samples,
 * through a sink that can stop it. The header states the full data size up front, so the span's
 * length has to be known before the first sample goes out. Positions outside the buffer yield
 * silence, which keeps the stream as long as the header says.
 */
#include "offscreen/soundtrack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "records.h"

namespace {

constexpr int bytesPerWord = 2;
constexpr std::uint16_t showCentre = 16384;
constexpr long framesPerChunk = 1 << 16;

void putText(std::vector<std::uint8_t>& bytes, const char* text) {
    for (; *text; ++text) bytes.push_back(static_cast<std::uint8_t>(*text));
}

// Lowest byte first: 0x1234 with a count of 2 gives 0x34, 0x12.
void putLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xff));
}

// RIFF/WAVE of 16-bit PCM at the show's rate and channel count.
std::vector<std::uint8_t> waveHeader(long frames) {
    const auto channels = static_cast<std::uint32_t>(settings.channelCount);
    const auto rate = static_cast<std::uint32_t>(settings.sampleRate);
    const auto dataBytes = static_cast<std::uint32_t>(frames) * channels * bytesPerWord;
    std::vector<std::uint8_t> header;
    putText(header, "RIFF");
    // The RIFF size leaves out its own field and the tag before it: 4 bytes for "WAVE", 24 for the
    // format chunk and 8 for the data chunk's head make 36.
    putLittleEndian(header, 36 + dataBytes, 4);
    putText(header, "WAVEfmt ");
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, 1, 2);
    putLittleEndian(header, channels, 2);
    putLittleEndian(header, rate, 4);
    putLittleEndian(header, channels * rate * bytesPerWord, 4);
    putLittleEndian(header, channels * bytesPerWord, 2);
    putLittleEndian(header, 8 * bytesPerWord, 2);
    putText(header, "data");
    putLittleEndian(header, dataBytes, 4);
    return header;
}

// The words of sample frames first .. first + count - 1, little-endian, silence past the buffer.
void fillChunk(std::vector<std::uint8_t>& bytes, SoundtrackWords words, long first, long count) {
    const int wordsPerFrame = settings.channelCount;
    const std::uint16_t offset = words == SoundtrackWords::Centred ? showCentre : 0;
    bytes.resize(static_cast<std::size_t>(count) * wordsPerFrame * bytesPerWord);
    for (long frame = 0; frame < count; ++frame) {
        const long source = first + frame;
        // `from` below is computed for outside frames too, but the buffer is not read with it
        // then.
        const bool inBuffer = source >= 0 && source < runState.sampleFrameCount;
        for (int channel = 0; channel < wordsPerFrame; ++channel) {
            const std::size_t at = (static_cast<std::size_t>(frame) * wordsPerFrame + channel) * bytesPerWord;
            const std::size_t from = (static_cast<std::size_t>(source) * wordsPerFrame + channel) * bytesPerWord;
            const std::uint16_t word = inBuffer ? static_cast<std::uint16_t>(runState.sampleBuffer[from] |
                                                                           runState.sampleBuffer[from + 1] << 8)
                                                : showCentre;
            // The subtraction wraps to 16 bits, giving a signed sample in two's complement: 16000
            // - 16384 = -384 is stored as 65152. Silence, at the centre, becomes 0.
            const auto sample = static_cast<std::uint16_t>(word - offset);
            bytes[at] = static_cast<std::uint8_t>(sample & 0xff);
            bytes[at + 1] = static_cast<std::uint8_t>(sample >> 8);
        }
    }
}

}  // namespace

SoundSpan wholeSoundtrack() {
    return {0, runState.sampleFrameCount};
}

SoundSpan soundUnderFrames(double from, long frameCount, int fps) {
    const double rate = settings.sampleRate;
    // Rounds the total once, not per frame, so no error builds up: at a rate of 44100, 90 frames
    // at 60 fps take 66150 sample frames.
    return {std::lround(from * rate), std::lround(static_cast<double>(frameCount) * rate / fps)};
}

bool streamWave(SoundtrackWords words, SoundSpan span, const WaveChunkSink& put) {
    if (!put(waveHeader(span.count))) return false;
    std::vector<std::uint8_t> chunk;
    // The last chunk is cut to what remains: 100000 frames go out as 65536 and 34464. An empty
    // span sends just the header and still succeeds.
    for (long done = 0; done < span.count; done += framesPerChunk) {
        fillChunk(chunk, words, span.first + done, std::min(framesPerChunk, span.count - done));
        if (!put(chunk)) return false;
    }
    return true;
}

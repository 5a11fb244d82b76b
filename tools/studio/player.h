// The music as the studio's audio device plays it: from a buffer of 16-bit stereo frames at a read
// position the studio moves, with no click. Silence is the show's silent word 16384. A pause, a
// resume, a seek and a loop's seam fade: going quiet, the words of the next `fadeFrames` frames are
// (w − 16384) · (F − i) / F + 16384 for i = 0 … F − 1, then 16384; coming in, the same with i / F.
// A loop wraps here, at its out frame, so that every pass plays the buffer's words from the in
// frame to the out frame, only the last F frames before the seam and the first F after it faded;
// a position outside the loop (a seek past it) plays on.
// Below speed 1 the music is silent while the position runs on at that speed.
//
// Every call but fill comes from the studio's thread with the device's lock held; fill comes from
// the device's thread, or from the studio's own without a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/studio_window.h"

// About 5 ms at 44.1 kHz: short enough to keep a seam where it is, long enough to take the click.
inline constexpr int fadeFrames = 220;
inline constexpr int silentWord = 16384;

// The frames [in, out) played over and over.
struct LoopFrames {
    std::int64_t in = 0;
    std::int64_t out = 0;
    bool operator==(const LoopFrames&) const = default;
};

class Player final : public StudioAudioSource {
public:
    explicit Player(int sampleRate);

    void useFrames(const std::uint8_t* frames, std::size_t frameCount) override;
    void fill(std::uint8_t* stream, std::size_t frames, double now) override;

    // Playing, the music fades out where it is and in at `frame`; paused, it resumes from there.
    void seek(std::int64_t frame, double now);
    // Pausing fades the music out and holds the position where the pause came; resuming fades in.
    void setPaused(bool paused, double now);
    void setSpeed(double speed, double now);
    void setLoop(std::optional<LoopFrames> loop);

    // The time in seconds of the frame being played: the position at the last buffer plus the
    // time since it was filled, at most that buffer's length (a seek's target at once).
    double seconds(double now) const;
    bool paused() const { return pausedWanted; }
    double speed() const { return playSpeed; }
    std::optional<LoopFrames> loop() const { return loopFrames; }

private:
    enum class Fade { None, Out, In };
    bool sounding() const;
    void fadeOutThen(std::optional<double> jumpTo);
    void writeFrame(std::uint8_t* out, std::int64_t frame, int gainNumerator) const;
    void step(std::uint8_t* out);
    void advance();

    int sampleRate;
    const std::uint8_t* buffer = nullptr;
    std::int64_t frameCount = 0;

    double position = 0.0;  // the next frame to play; may lie past the buffer's end
    bool pausedWanted = true;  // until the studio starts it
    double playSpeed = 1.0;
    std::optional<LoopFrames> loopFrames;

    Fade fade = Fade::None;
    int fadeStep = 0;                     // frames of the fade written so far
    std::optional<double> jumpAfterFade;  // where the position goes once a fade out is done
    bool quiet = true;                // faded out: writing silence
    bool jumped = false;              // the last frame's step moved the position elsewhere

    double bufferStart = 0.0;  // the position when the last buffer was filled
    double bufferFilledAt = 0.0;
    double bufferSeconds = 0.0;
};

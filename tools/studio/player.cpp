#include "player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int bytesPerFrame = 4;
constexpr int channels = 2;

int wordAt(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8);
}

void putWord(std::uint8_t* bytes, int word) {
    bytes[0] = static_cast<std::uint8_t>(word & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(word >> 8);
}

// (w − 16384) · gain / F + 16384, rounded to the nearest word.
int gained(int word, int gainNumerator) {
    const double centred = static_cast<double>(word - silentWord) * gainNumerator / fadeFrames;
    return silentWord + static_cast<int>(std::lround(centred));
}

}  // namespace

Player::Player(int rate) : sampleRate(rate) {}

void Player::useFrames(const std::uint8_t* frames, std::size_t count) {
    buffer = frames;
    frameCount = static_cast<std::int64_t>(count);
}

bool Player::sounding() const {
    return !pausedWanted && playSpeed == 1.0;
}

void Player::fadeOutThen(std::optional<double> jumpTo) {
    fade = Fade::Out;
    fadeStep = 0;
    jumpAfterFade = jumpTo;
}

void Player::writeFrame(std::uint8_t* out, std::int64_t frame, int gainNumerator) const {
    const bool inBuffer = buffer && frame >= 0 && frame < frameCount;
    for (int channel = 0; channel < channels; ++channel) {
        const int word = inBuffer ? wordAt(buffer + frame * bytesPerFrame + 2 * channel) : silentWord;
        putWord(out + 2 * channel, gained(word, gainNumerator));
    }
}

// One frame on, at the speed while quiet and frame by frame while sounding; from inside the loop
// at its out frame back to its in frame, fading in there if it sounds. (A position outside the
// loop, after a seek, plays on.)
void Player::advance() {
    const double before = position;
    position += quiet && fade == Fade::None ? playSpeed : 1.0;
    if (!loopFrames || before < loopFrames->in || before > loopFrames->out || position < loopFrames->out) return;
    position = before < loopFrames->out ? loopFrames->in + (position - loopFrames->out) : loopFrames->in;
    jumped = true;
    if (!quiet && fade != Fade::Out) {
        fade = Fade::In;
        fadeStep = 0;
    }
}

void Player::step(std::uint8_t* out) {
    const auto frame = static_cast<std::int64_t>(position);
    if (fade == Fade::Out) {
        if (out) writeFrame(out, frame, fadeFrames - fadeStep);
        advance();
        if (++fadeStep < fadeFrames) return;
        fade = Fade::None;
        quiet = true;
        if (jumpAfterFade) {
            position = *jumpAfterFade;
            jumped = true;
        }
        jumpAfterFade.reset();
        if (sounding()) {
            quiet = false;
            fade = Fade::In;
            fadeStep = 0;
        }
        return;
    }
    if (quiet) {
        if (out) writeFrame(out, frame, 0);
        if (!pausedWanted) advance();
        return;
    }
    int gain = fadeFrames;
    if (fade == Fade::In) {
        gain = fadeStep;
        if (++fadeStep == fadeFrames) fade = Fade::None;
    }
    if (loopFrames && frame < loopFrames->out && loopFrames->out - frame <= fadeFrames)
        gain = std::min<int>(gain, static_cast<int>(loopFrames->out - frame));
    if (out) writeFrame(out, frame, gain);
    advance();
}

void Player::fill(std::uint8_t* stream, std::size_t frames, double now) {
    bufferStart = position;
    bufferFilledAt = now;
    bufferSeconds = static_cast<double>(frames) / sampleRate;
    for (std::size_t i = 0; i < frames; ++i) {
        jumped = false;
        step(stream ? stream + i * bytesPerFrame : nullptr);
        // A jump inside this buffer: the buffer's time counts from the frame it was written at.
        if (jumped) bufferStart = position - static_cast<double>(i + 1);
    }
}

void Player::seek(std::int64_t frame, double now) {
    const auto target = static_cast<double>(frame);
    if (fade == Fade::Out) jumpAfterFade = target;
    else if (!quiet) fadeOutThen(target);
    else position = target;
    bufferStart = target;
    bufferFilledAt = now;
}

void Player::setPaused(bool paused, double now) {
    if (paused == pausedWanted) return;
    pausedWanted = paused;
    if (paused) {
        if (!quiet && fade != Fade::Out) fadeOutThen(position);
        return;
    }
    bufferStart = position;
    bufferFilledAt = now;
    if (quiet && fade != Fade::Out && sounding()) {
        quiet = false;
        fade = Fade::In;
        fadeStep = 0;
    }
}

void Player::setSpeed(double speed, double now) {
    if (speed == playSpeed) return;
    bufferStart = seconds(now) * sampleRate;
    bufferFilledAt = now;
    playSpeed = speed;
    if (!sounding() && !quiet && fade != Fade::Out) fadeOutThen(std::nullopt);
    else if (sounding() && quiet && fade != Fade::Out) {
        position = std::round(position);
        quiet = false;
        fade = Fade::In;
        fadeStep = 0;
    }
}

// An out frame set at the playhead lies up to a buffer behind the frames already written; those
// wrap at once, as reaching it would have.
void Player::setLoop(std::optional<LoopFrames> loop) {
    loopFrames = loop;
    const double written = bufferSeconds * sampleRate;
    if (!loop || pausedWanted || position <= loop->out || position - loop->out > written) return;
    const auto in = static_cast<double>(loop->in);
    if (fade == Fade::Out) jumpAfterFade = in;
    else if (!quiet) fadeOutThen(in);
    else position = in;
}

double Player::seconds(double now) const {
    if (jumpAfterFade && !pausedWanted) return *jumpAfterFade / sampleRate;
    if (pausedWanted) return (jumpAfterFade ? *jumpAfterFade : position) / sampleRate;
    const double since = std::clamp(now - bufferFilledAt, 0.0, bufferSeconds);
    double frame = bufferStart + since * sampleRate * playSpeed;
    // Inside the loop the time stays there, also for the part of a buffer before its wrap.
    if (loopFrames && position >= loopFrames->in && position <= loopFrames->out)
        frame = std::clamp(frame, static_cast<double>(loopFrames->in), static_cast<double>(loopFrames->out - 1));
    return frame / sampleRate;
}

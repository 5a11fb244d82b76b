// drift-studio's player, as its audio device's callback drives it: the fades of a pause, a resume,
// a seek and a loop's seam by their formula, the loop wrapping at its out frame, silence as the
// word 16384, and the time it reports at each speed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player.h"

namespace {

constexpr int rate = 44100;
constexpr std::size_t frameCount = 20000;
constexpr std::size_t deviceFrames = 512;

// A buffer whose every frame differs from its neighbours and from silence: left and right words
// swing between 4000 and 28000 with the frame, the right channel the left one mirrored.
std::vector<std::uint8_t> music() {
    std::vector<std::uint8_t> bytes(frameCount * 4);
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        const int left = 4000 + static_cast<int>((frame * 7919) % 24000);
        const int right = 32768 - left;
        bytes[4 * frame] = left & 0xFF, bytes[4 * frame + 1] = left >> 8;
        bytes[4 * frame + 2] = right & 0xFF, bytes[4 * frame + 3] = right >> 8;
    }
    return bytes;
}

int word(const std::vector<std::uint8_t>& bytes, std::size_t frame, int channel) {
    return bytes[4 * frame + 2 * channel] | (bytes[4 * frame + 2 * channel + 1] << 8);
}

// What the device plays, buffer by buffer, with the clock moving one buffer each.
class Device {
public:
    explicit Device(Player& player) : player(player) {}
    std::vector<std::uint8_t> play(std::size_t frames) {
        std::vector<std::uint8_t> out(frames * 4);
        for (std::size_t at = 0; at < frames; at += deviceFrames) {
            player.fill(out.data() + 4 * at, std::min(deviceFrames, frames - at), now);
            now += static_cast<double>(deviceFrames) / rate;
        }
        return out;
    }
    double now = 100.0;

private:
    Player& player;
};

// Each played frame against the buffer's frame times the gain n / F, within ±1.
void expectFaded(const std::vector<std::uint8_t>& played, std::size_t playedFrom, const std::vector<std::uint8_t>& source,
                 std::size_t sourceFrom, int frames, int (*gain)(int), const char* what) {
    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < 2; ++channel) {
            const int w = word(source, sourceFrom + i, channel);
            const double expected = (w - silentWord) * static_cast<double>(gain(i)) / fadeFrames + silentWord;
            ASSERT_LE(std::abs(word(played, playedFrom + i, channel) - expected), 1.0)
                << what << ": frame " << i << " of the fade, channel " << channel;
        }
}

int falling(int i) {
    return fadeFrames - i;
}
int rising(int i) {
    return i;
}
int whole(int) {
    return fadeFrames;
}

void expectSilent(const std::vector<std::uint8_t>& played, std::size_t from, std::size_t frames, const char* what) {
    for (std::size_t frame = from; frame < from + frames; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ(word(played, frame, channel), silentWord) << what << ": frame " << frame;
}

class StudioPlayer : public testing::Test {
protected:
    void SetUp() override { player.useFrames(source.data(), frameCount); }
    std::vector<std::uint8_t> source = music();
    Player player{rate};
    Device device{player};
};

TEST_F(StudioPlayer, StartsSilentAndComesInWithAFade) {
    player.seek(1000, device.now);
    expectSilent(device.play(2048), 0, 2048, "before it is started");
    player.setPaused(false, device.now);
    const auto played = device.play(2048);
    expectFaded(played, 0, source, 1000, fadeFrames, rising, "the start");
    expectFaded(played, fadeFrames, source, 1000 + fadeFrames, 2048 - fadeFrames, whole, "after the fade");
}

TEST_F(StudioPlayer, PauseFadesOutAndResumeFadesInWhereThePauseHeld) {
    player.seek(0, device.now);
    player.setPaused(false, device.now);
    device.play(4096);
    player.setPaused(true, device.now);
    const auto paused = device.play(2048);
    expectFaded(paused, 0, source, 4096, fadeFrames, falling, "the pause");
    expectSilent(paused, fadeFrames, 2048 - fadeFrames, "paused");
    EXPECT_DOUBLE_EQ(player.seconds(device.now), 4096.0 / rate) << "the time holds where the pause came";
    player.setPaused(false, device.now);
    const auto resumed = device.play(1024);
    expectFaded(resumed, 0, source, 4096, fadeFrames, rising, "the resume");
    expectFaded(resumed, fadeFrames, source, 4096 + fadeFrames, 1024 - fadeFrames, whole, "after the resume");
}

TEST_F(StudioPlayer, ASeekWhilePlayingFadesOutThenInAtTheTarget) {
    player.seek(0, device.now);
    player.setPaused(false, device.now);
    device.play(2048);
    player.seek(9000, device.now);
    EXPECT_DOUBLE_EQ(player.seconds(device.now), 9000.0 / rate) << "the time is the target's at once";
    const auto played = device.play(2048);
    expectFaded(played, 0, source, 2048, fadeFrames, falling, "before the seek");
    expectFaded(played, fadeFrames, source, 9000, fadeFrames, rising, "after the seek");
    expectFaded(played, 2 * fadeFrames, source, 9000 + fadeFrames, 2048 - 2 * fadeFrames, whole, "on from there");
}

// Every pass is the buffer from in to out, only F frames on each side of the seam faded.
TEST_F(StudioPlayer, ALoopWrapsAtItsOutFrameAndFadesOnlyAtTheSeam) {
    const LoopFrames loop{3000, 4500};
    const int pass = static_cast<int>(loop.out - loop.in);
    player.setLoop(loop);
    player.seek(loop.in, device.now);
    player.setPaused(false, device.now);
    const auto played = device.play(fadeFrames + 3 * pass);
    expectFaded(played, 0, source, loop.in, fadeFrames, rising, "the start");
    for (int n = 0; n < 3; ++n) {
        const std::size_t from = static_cast<std::size_t>(n) * pass;
        if (n > 0) expectFaded(played, from, source, loop.in, fadeFrames, rising, "after the seam");
        expectFaded(played, from + fadeFrames, source, loop.in + fadeFrames, pass - 2 * fadeFrames, whole, "inside");
        expectFaded(played, from + pass - fadeFrames, source, loop.out - fadeFrames, fadeFrames, falling,
                    "before the seam");
    }
}

// An out frame set at the playhead while playing lies behind the frames already written: the loop
// wraps at once (with the seek's fades). A seek past the loop plays on; paused on the out frame,
// the resume wraps.
TEST_F(StudioPlayer, ALoopSetBehindTheWrittenFramesWrapsAndASeekPastItPlaysOn) {
    player.seek(3000, device.now);
    player.setPaused(false, device.now);
    device.play(2048);
    player.setLoop(LoopFrames{1000, 4800});
    const auto wrapped = device.play(1024);
    expectFaded(wrapped, 0, source, 5048, fadeFrames, falling, "before the wrap");
    expectFaded(wrapped, fadeFrames, source, 1000, fadeFrames, rising, "after the wrap");

    player.seek(9000, device.now);
    const auto past = device.play(2048);
    expectFaded(past, 2 * fadeFrames, source, 9000 + fadeFrames, 2048 - 2 * fadeFrames, whole, "past the loop");

    player.setPaused(true, device.now);
    device.play(1024);
    player.seek(4800, device.now);
    player.setPaused(false, device.now);
    const auto resumed = device.play(1024);
    expectFaded(resumed, 1, source, 1000, fadeFrames, rising, "the resume on the out frame");
}

TEST_F(StudioPlayer, PastTheBufferItPlaysTheSilentWord) {
    player.seek(static_cast<std::int64_t>(frameCount) - 1000, device.now);
    player.setPaused(false, device.now);
    const auto played = device.play(3000);
    expectFaded(played, fadeFrames, source, frameCount - 1000 + fadeFrames, 1000 - fadeFrames, whole, "to the end");
    expectSilent(played, 1000, 2000, "past the end");
}

// The speed rule: the time runs at the speed over the frames the device takes; below 1 the music
// fades out and is silent.
TEST_F(StudioPlayer, TheTimeRunsAtTheSpeedOfTheFramesPlayed) {
    const struct {
        double speed;
        bool sounds;
    } cases[] = {{1.0, true}, {0.5, false}, {0.25, false}};
    for (const auto& c : cases) {
        Player p{rate};
        Device d{p};
        p.useFrames(source.data(), frameCount);
        p.seek(2000, d.now);
        p.setPaused(false, d.now);
        p.setSpeed(c.speed, d.now);
        d.play(4096);
        const double before = p.seconds(d.now);
        const auto played = d.play(8192);
        const double after = p.seconds(d.now);
        EXPECT_NEAR(after - before, 8192.0 / rate * c.speed, 1e-9) << "speed " << c.speed;
        if (!c.sounds) expectSilent(played, 0, 8192, "below speed 1");
    }
}

}  // namespace

// What drift-studio's device plays (SDL's disk driver writes it to a file): a pause and a resume
// by the fade's formula, a loop set with I and O whose passes are drift-capture --audio's words
// between the seams' fades, and half speed against the frames the device took. Each prints the
// largest step between two words where it fades.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "program_runs.h"
#include "studio_audio.h"
#include "studio_runs.h"

namespace {

using namespace program_runs;
using namespace studio_runs;
using namespace studio_audio;

constexpr std::size_t waveHeaderBytes = 44;
// The studio's device buffer: the picture's time is at most one behind what the device was given.
constexpr std::size_t deviceBufferFrames = 1024;
const std::string capture = std::string(DRIFT_BINARY_DIR) + "/drift-capture";

class StudioAudio : public testing::Test {
protected:
    void SetUp() override {
        if (display().name.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        folder = freshDirectory(testing::UnitTest::GetInstance()->current_test_info()->name());
        audio = folder / "played.raw";
    }
    StudioRun start(std::vector<std::string> arguments) const {
        arguments.insert(arguments.end(), {"--size", "32x18"});
        return StudioRun(arguments, "disk", folder, {"SDL_DISKAUDIOFILE=" + audio.string()});
    }
    // Waits until the device has written `frames` more frames than `from`.
    bool deviceWrote(std::size_t from, std::size_t frames) const {
        return waitUntil([&] { return fs::exists(audio) && fs::file_size(audio) / bytesPerFrame >= from + frames; },
                         keyLimit);
    }
    std::size_t written() const { return fs::exists(audio) ? fs::file_size(audio) / bytesPerFrame : 0; }
    fs::path folder, audio;
};

// After a pause the words are (w − 16384)(F − i)/F + 16384, then 16384; a resume the same rising,
// from the frame where the pause held.
TEST_F(StudioAudio, PauseAndResumeFollowTheFade) {
    StudioRun run = start({"--at", "30"});
    ASSERT_FALSE(run.window.empty()) << run.err();
    ASSERT_TRUE(waitUntil([&] { return run.time() >= 31.0; }, keyLimit)) << run.title();
    run.keys("space");
    ASSERT_TRUE(waitUntil([&] { return run.title().find("| paused") != std::string::npos; }, keyLimit));
    ASSERT_TRUE(deviceWrote(written(), sampleRate / 2)) << "the device wrote nothing while paused";
    const double held = run.time();
    run.keys("space");
    ASSERT_TRUE(waitUntil([&] { return run.time() >= held + 1.0; }, keyLimit)) << "playing on from " << held << ": "
                                                                                 << run.title();
    ASSERT_EQ(run.end(), 0);

    const std::string played = readText(audio);
    const auto start = fadeInNear(played, 0, 30 * sampleRate);
    ASSERT_TRUE(start.has_value()) << "the device does not play the music from 30 s";
    const std::size_t music = matchingFrames(played, start->played + fadeFrames, start->from + fadeFrames);
    ASSERT_GE(music, static_cast<std::size_t>(sampleRate)) << "the music from 30 s did not play to the pause";
    const auto pause = fadeOutAt(played, start->played + fadeFrames + music, start->from + fadeFrames + music);
    ASSERT_TRUE(pause.has_value()) << "the pause does not fade out";
    const std::size_t pauseAt = pause->played;
    // The pause holds the time the picture showed, which the device's last buffer had passed.
    const std::size_t pausedFrame = pause->from;
    const auto resume = fadeInNear(played, pauseAt + fadeFrames, pausedFrame - deviceBufferFrames, deviceBufferFrames);
    ASSERT_TRUE(resume.has_value()) << "the resume does not fade in to the music where the pause held it";
    ASSERT_GE(resume->played - pauseAt, static_cast<std::size_t>(sampleRate / 2)) << "the pause was not heard";
    for (std::size_t frame = pauseAt + fadeFrames; frame < resume->played; ++frame)
        ASSERT_EQ(wordAt(played, frame, 0), silentWord) << "paused, frame " << frame - pauseAt << " is not silent";
    std::printf("largest word step: pause %d (the music's own before it %d), resume %d\n",
                largestStep(played, pauseAt, pauseAt + fadeFrames + 1), largestStep(played, pauseAt - 2000, pauseAt),
                largestStep(played, resume->played, resume->played + fadeFrames + 1));
}

// A loop of 1.5 s inside the terrain's row, its out frame-stepped from its in; every whole pass
// is drift-capture's soundtrack from in to out, the F frames at each side of a seam faded.
TEST_F(StudioAudio, ALoopsPassesAreTheCapturesWordsBetweenTheSeams) {
    const fs::path wave = folder / "soundtrack.wav";
    const Finished captured = runProgram({capture, "--quiet", "--audio", wave.string()}, folder);
    ASSERT_EQ(captured.exitCode, 0) << captured.err;
    const std::string soundtrack = readText(wave).substr(waveHeaderBytes);

    StudioRun run = start({"--at", "41.5", "--paused"});
    ASSERT_FALSE(run.window.empty()) << run.err();
    std::string back = "o Left";
    for (int frame = 0; frame < 30; ++frame) back += " comma";
    run.keys(back + " i");
    ASSERT_TRUE(run.reaches(40.0)) << run.title();
    ASSERT_TRUE(waitUntil([&] { return run.title().find("looping 40.00-41.50 s") != std::string::npos; }, keyLimit))
        << run.title();
    const std::size_t in = 40 * sampleRate, out = 83 * sampleRate / 2, pass = out - in;
    const std::size_t before = written();
    run.keys("space");
    ASSERT_TRUE(deviceWrote(before, 4 * pass)) << "the device did not play four passes";
    ASSERT_EQ(run.end(), 0);

    const std::string played = readText(audio);
    const auto matchesCapture = [&](std::size_t at, std::size_t from, std::size_t frames) {
        return std::memcmp(played.data() + at * bytesPerFrame, soundtrack.data() + from * bytesPerFrame,
                           frames * bytesPerFrame) == 0;
    };
    // The first pass found by its inside, the others follow it.
    std::size_t passAt = before;
    while (passAt + pass < framesIn(played) && !matchesCapture(passAt + fadeFrames, in + fadeFrames, telling)) ++passAt;
    ASSERT_LT(passAt + 3 * pass, framesIn(played)) << "no pass of the loop in what the device played";
    int seamStep = 0;
    for (int n = 0; n < 3; ++n, passAt += pass) {
        EXPECT_TRUE(matchesCapture(passAt + fadeFrames, in + fadeFrames, pass - 2 * fadeFrames))
            << "pass " << n << " differs from drift-capture's words between the seams";
        EXPECT_LE(fadeError(played, passAt, in, rising), 1.0) << "pass " << n << " does not fade in after its seam";
        EXPECT_LE(fadeError(played, passAt + pass - fadeFrames, out - fadeFrames, falling), 1.0)
            << "pass " << n << " does not fade out before its seam";
        seamStep = std::max(seamStep, largestStep(played, passAt + pass - fadeFrames, passAt + pass + fadeFrames));
    }
    std::printf("largest word step at a loop's seam: %d\n", seamStep);
}

// At half speed the picture's time runs at half the rate of the frames the device takes, and the
// device plays silence.
TEST_F(StudioAudio, HalfSpeedRunsAtHalfTheDevicesFrames) {
    StudioRun run = start({"--at", "60"});
    ASSERT_FALSE(run.window.empty()) << run.err();
    run.keys("2");
    ASSERT_TRUE(waitUntil([&] { return run.title().find("| speed 1/2") != std::string::npos; }, keyLimit))
        << run.title();
    ASSERT_TRUE(deviceWrote(written(), sampleRate / 2)) << "the device wrote nothing after the speed change";
    const std::size_t fromFrame = written();
    const double fromTime = run.time();
    ASSERT_TRUE(deviceWrote(fromFrame, 4 * sampleRate));
    const double toTime = run.time();
    const std::size_t toFrame = written();
    ASSERT_EQ(run.end(), 0);
    const double deviceSeconds = static_cast<double>(toFrame - fromFrame) / sampleRate;
    EXPECT_NEAR(toTime - fromTime, deviceSeconds / 2, 0.35) << "over " << deviceSeconds << " s of the device's frames";
    const std::string played = readText(audio);
    for (std::size_t frame = fromFrame; frame < toFrame; ++frame)
        ASSERT_EQ(wordAt(played, frame, 0), silentWord) << "below speed 1 the music is silent: frame " << frame;
}

}  // namespace

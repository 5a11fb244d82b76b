// drift-studio under a virtual X server, driven by xdotool: the transport keys, the audio its
// device writes after a seek (SDL's disk driver), the beat counter after seeks, its frames against
// drift-capture's, the program files reloaded on each way of saving, and bad command lines.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "glsl_harness.h"
#include "program_runs.h"
#include "records.h"
#include "studio_audio.h"
#include "studio_runs.h"
#include "ticks.h"

namespace {

using namespace std::chrono_literals;
using namespace program_runs;
using namespace studio_runs;
using namespace studio_audio;

const std::string capture = std::string(DRIFT_BINARY_DIR) + "/drift-capture";

// The beat counter of an unbroken replay of the ticks from 0 to the frame at `time`.
float unbrokenBeats(double time) {
    showBuffer();
    LiveTicks ticks;
    ticks.prepareFrame(time);
    measureLevel(time);
    return runState.beatCounter;
}

class StudioWindow : public testing::Test {
protected:
    void SetUp() override {
        if (display().name.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        folder = freshDirectory(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    fs::path folder;
};

TEST_F(StudioWindow, TheKeysMoveThroughTheShowAndTheRowLoopWraps) {
    StudioRun run({"--at", "52", "--paused", "--size", "64x36"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    ASSERT_TRUE(run.reaches(52.0)) << run.title();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(run.reaches(52.0)) << "paused, the time holds: " << run.title();
    EXPECT_NE(run.title().find("row 6 text card 4"), std::string::npos) << run.title();
    struct Step {
        const char* keys;
        double time;
    };
    for (const Step& step : {Step{"Right", 53.0}, Step{"Next", 54.0}, Step{"Prior", 50.0}, Step{"Right Prior", 50.0},
                             Step{"shift+Left", 40.0}, Step{"Home", 0.0}, Step{"Prior", 0.0}, Step{"Left", 0.0},
                             Step{"shift+Right", 10.0}, Step{"Prior", 6.0}, Step{"Home Next Next", 11.0},
                             Step{"Home shift+Right Right", 11.0}, Step{"Prior", 6.0}}) {
        run.keys(step.keys);
        EXPECT_TRUE(run.reaches(step.time)) << step.keys << " gives " << run.title();
    }
    // To the end: seeks stop at 180 s, and Page Down in the last row stays.
    run.keys("shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right "
             "shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right "
             "shift+Right shift+Right Next");
    EXPECT_TRUE(run.reaches(180.0)) << run.title();
    // Row 13 (96 s to 100 s), looped: played on from 99 s it wraps to 96 s.
    run.keys("shift+Left shift+Left shift+Left shift+Left shift+Left shift+Left shift+Left shift+Left Left l space");
    EXPECT_TRUE(waitUntil([&] { return run.title().find("looping 96.00-100.00 s (row 13)") != std::string::npos; },
                          keyLimit))
        << run.title();
    EXPECT_TRUE(waitUntil([&] { return run.time() >= 96.0 && run.time() < 98.0; }, keyLimit)) << run.title();
    // The loop off, on past the music's end at 136.72 s: the clock runs on.
    run.keys("l shift+Right shift+Right shift+Right shift+Right");
    EXPECT_TRUE(waitUntil([&] { return run.time() >= 138.0 && run.time() < 150.0; }, keyLimit)) << run.title();
    // Played into the show's end, it pauses there.
    run.keys("shift+Right shift+Right shift+Right shift+Right");
    EXPECT_TRUE(waitUntil([&] { return run.title().rfind("180.00 s", 0) == 0; }, keyLimit)) << run.title();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run.title().rfind("180.00 s", 0), 0u) << run.title();
    EXPECT_NE(run.title().find("| paused"), std::string::npos) << run.title();
    EXPECT_EQ(run.end(), 0);
}

// The device's words: the start and the seek fade over F frames; between them the show's buffer
// word for word.
TEST_F(StudioWindow, AfterASeekTheDevicePlaysTheShowsBufferFromThatSample) {
    const fs::path audio = folder / "played.raw";
    StudioRun run({"--at", "30", "--size", "32x18"}, "disk", folder, {"SDL_DISKAUDIOFILE=" + audio.string()});
    ASSERT_FALSE(run.window.empty()) << run.err();
    ASSERT_TRUE(waitUntil([&] { return run.time() >= 31.0; }, keyLimit)) << run.title();
    run.keys("Next");
    ASSERT_TRUE(waitUntil([&] { return run.time() >= 50.0 && run.time() < 52.0; }, keyLimit)) << run.title();
    ASSERT_TRUE(waitUntil([&] { return run.time() >= 51.2; }, keyLimit)) << run.title();
    ASSERT_EQ(run.end(), 0);

    const std::string played = readText(audio);
    const auto start = fadeInNear(played, 0, 30 * sampleRate);
    ASSERT_TRUE(start.has_value()) << "the device does not play the music from 30 s";
    EXPECT_EQ(start->from, static_cast<std::size_t>(30 * sampleRate)) << "the start does not fade in from 30 s";
    ASSERT_GT(framesIn(played), start->played + 2 * sampleRate);
    // The music from the sample of 30 s until the seek, which fades out.
    const std::size_t fromStart = start->played + fadeFrames;
    const std::size_t beforeSeek = matchingFrames(played, fromStart, 30 * sampleRate + fadeFrames);
    EXPECT_GE(beforeSeek, static_cast<std::size_t>(sampleRate)) << "the first second is not the show's from 30 s";
    const auto seekOut = fadeOutAt(played, fromStart + beforeSeek, 30 * sampleRate + fadeFrames + beforeSeek);
    ASSERT_TRUE(seekOut.has_value()) << "the seek does not fade out";
    // Right after it, the buffer from the sample of 50 s, faded in.
    const auto seekIn = fadeInNear(played, seekOut->played + fadeFrames, 50 * sampleRate, 0);
    ASSERT_TRUE(seekIn.has_value()) << "the seek does not fade in to the sample of 50 s";
    EXPECT_EQ(seekIn->played, seekOut->played + fadeFrames) << "the two fades do not meet";
    const std::size_t afterSeek = matchingFrames(played, seekIn->played + fadeFrames, seekIn->from + fadeFrames);
    EXPECT_GE(afterSeek, static_cast<std::size_t>(sampleRate)) << "after the seek the device played something else";
    EXPECT_EQ(seekIn->played + fadeFrames + afterSeek, framesIn(played)) << "the device played more than the stretches";
}

TEST_F(StudioWindow, TheBeatCounterAfterSeeksEqualsAnUnbrokenReplay) {
    const float expected = unbrokenBeats(100.0);
    ASSERT_GT(expected, 0.0f);
    StudioRun run({"--at", "90", "--paused", "--size", "32x18"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    run.keys("shift+Right");
    ASSERT_TRUE(run.reaches(100.0)) << run.title();
    EXPECT_EQ(run.beats(), expected) << "seeking forward";
    run.keys("shift+Right shift+Right");
    ASSERT_TRUE(run.reaches(120.0)) << run.title();
    run.keys("shift+Left shift+Left");
    ASSERT_TRUE(run.reaches(100.0)) << run.title();
    EXPECT_EQ(run.beats(), expected) << "seeking back";
    EXPECT_EQ(run.end(), 0);
}

// Frames reached by seeking, by playing and by the row loop, against drift-capture --at.
TEST_F(StudioWindow, ItsFramesAreDriftCapturesFrames) {
    StudioRun run({"--at", "20", "--paused", "--size", "64x36"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    std::vector<std::pair<std::string, std::string>> shots;
    run.keys("Right shift+Right Next");  // 50 s, the start of row 6
    ASSERT_TRUE(run.reaches(50.0)) << run.title();
    shots.push_back(run.snapshot());
    run.keys("shift+Right Right Right space");  // playing from 62 s, the start of row 9
    ASSERT_TRUE(waitUntil([&] { return run.time() > 62.3; }, keyLimit)) << run.title();
    // Paused where playing took it: on a busy machine that may be past row 9, which the loop
    // below does not mind.
    run.keys("space");
    ASSERT_TRUE(waitUntil([&] { return run.title().find(" | paused") != std::string::npos; }, keyLimit));
    shots.push_back(run.snapshot());
    run.keys("l space");  // the row loop plays to the row's end and wraps to its start
    double last = run.time();
    ASSERT_TRUE(waitUntil(
        [&] {
            const double now = run.time();
            const bool wrapped = now > 0.0 && now < last;  // 0: no title read
            last = now;
            return wrapped;
        },
        keyLimit))
        << run.title();
    shots.push_back(run.snapshot());
    EXPECT_EQ(run.end(), 0);

    for (const auto& [path, time] : shots) {
        ASSERT_FALSE(path.empty());
        const fs::path frames = folder / ("capture-" + time);
        // The studio draws on Xvfb's llvmpipe: drift-capture on Mesa's software path too.
        const Finished captured = runProgram({capture, "--quiet", "--device", "surfaceless", "--size", "64x36", "--at",
                                              time, "--frames", frames.string()},
                                             folder);
        ASSERT_EQ(captured.exitCode, 0) << captured.err;
        EXPECT_EQ(readText(path), readText(frames / "frame-000000.png")) << "the frame at " << time << " s";
    }
}

// A line put in front of line `line` (counted from 1).
std::string withLineBefore(const std::string& text, int line, const std::string& added) {
    std::size_t at = 0;
    for (int n = 1; n < line; ++n) at = text.find('\n', at) + 1;
    return text.substr(0, at) + added + "\n" + text.substr(at);
}

TEST_F(StudioWindow, PictureFilesReloadOnEveryWayOfSavingAndErrorsPointIntoThem) {
    const ScratchShaders shaders(folder);
    const std::string frame = shaders.read("picture/frame.glsl");
    const std::string scenes = shaders.read("picture/scenes.glsl");
    StudioRun run({"--shaders", shaders.root.string(), "--at", "30", "--paused", "--size", "64x36"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    const std::string original = readText(run.snapshot().first);

    // The post pass's tint, changed in place.
    shaders.writeInPlace("picture/frame.glsl", replaced(frame, "vec3(0., .05, .1)", "vec3(.6, .05, .1)"));
    ASSERT_TRUE(run.printed("picture: reloaded", 1)) << run.err();
    const std::string tinted = readText(run.snapshot().first);
    EXPECT_NE(tinted, original) << "the new tint is not drawn";

    // A line that is no GLSL, saved through a new file renamed over the old.
    constexpr int wrongLine = 36;
    shaders.writeAndRename("picture/scenes.glsl", withLineBefore(scenes, wrongLine, "this is not glsl"));
    const std::string pointer = (shaders.root / "picture/scenes.glsl").string() + ":" + std::to_string(wrongLine) + ":";
    ASSERT_TRUE(run.printed(pointer)) << run.err();
    EXPECT_TRUE(waitUntil([&] { return run.title().find("picture: the saved text does not compile") != std::string::npos; },
                          keyLimit))
        << run.title();
    EXPECT_EQ(readText(run.snapshot().first), tinted) << "the last program that compiled draws on";

    // Fixed by deleting and creating the file, then the tint taken back in place.
    shaders.deleteAndCreate("picture/scenes.glsl", scenes);
    ASSERT_TRUE(run.printed("picture: reloaded", 2)) << run.err();
    EXPECT_TRUE(waitUntil([&] { return run.title().find("picture:") == std::string::npos; }, keyLimit)) << run.title();
    shaders.writeInPlace("picture/frame.glsl", frame);
    ASSERT_TRUE(run.printed("picture: reloaded", 3)) << run.err();
    EXPECT_EQ(readText(run.snapshot().first), original);
    EXPECT_EQ(run.end(), 0);
}

// The music silenced from 125 s on changes the last two of the 23 blocks (from 124.83 s); played
// from 126 s, the device then writes the silent word 16384 in both channels, where the show's own
// music sounds.
TEST_F(StudioWindow, SoundFilesReloadOnEveryWayOfSavingWithTheChangedBlocks) {
    const ScratchShaders shaders(folder);
    const std::string entry = shaders.read("sound/entry.glsl");
    const std::string silenced = replaced(entry, "float s = tanh(song(t));", "float s = t > 125. ? 0. : tanh(song(t));");
    const fs::path audio = folder / "played.raw";
    StudioRun run({"--shaders", shaders.root.string(), "--at", "126", "--paused", "--size", "32x18"}, "disk", folder,
                  {"SDL_DISKAUDIOFILE=" + audio.string()});
    ASSERT_FALSE(run.window.empty()) << run.err();

    shaders.writeAndRename("sound/entry.glsl", silenced);
    ASSERT_TRUE(run.printed("sound: reloaded, blocks 21-22 of 23 changed")) << run.out() << run.err();
    const std::size_t beforePlaying = framesIn(readText(audio));
    run.keys("space");
    ASSERT_TRUE(waitUntil([&] { return run.time() >= 127.0; }, keyLimit)) << run.title();
    run.keys("space");
    ASSERT_TRUE(waitUntil([&] { return run.title().find("| paused") != std::string::npos; }, keyLimit));
    const std::vector<std::uint8_t>& show = showBuffer();
    std::size_t soundingInShow = 0;
    for (std::size_t frame = 126 * sampleRate; frame < 127 * sampleRate; ++frame)
        soundingInShow += wordAt(show, frame, 0) != silentWord;
    ASSERT_GT(soundingInShow, static_cast<std::size_t>(sampleRate / 2)) << "the show's own music is silent there";
    const std::string silent = readText(audio);
    ASSERT_GE(framesIn(silent), beforePlaying + sampleRate / 2) << "the device played less than the second to 127 s";
    for (std::size_t frame = beforePlaying; frame < framesIn(silent); ++frame)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ(wordAt(silent, frame, channel), silentWord)
                << "frame " << frame - beforePlaying << " after the resume is not the new music's silence";

    shaders.deleteAndCreate("sound/entry.glsl", withLineBefore(silenced, 4, "    float broken = ;"));
    ASSERT_TRUE(run.printed((shaders.root / "sound/entry.glsl").string() + ":4:")) << run.err();
    EXPECT_NE(run.err().find("the music plays on unchanged"), std::string::npos) << run.err();

    shaders.writeInPlace("sound/entry.glsl", entry);
    ASSERT_TRUE(run.printed("sound: reloaded, blocks 21-22 of 23 changed", 2)) << run.out() << run.err();
    const std::size_t playedBefore = framesIn(readText(audio));
    run.keys("space");
    ASSERT_TRUE(waitUntil([&] { return run.time() >= 128.0; }, keyLimit)) << run.title();
    ASSERT_EQ(run.end(), 0);
    // The show's music again, faded in where the pause held it.
    const std::string resumed = readText(audio);
    const auto from = fadeInNear(resumed, playedBefore, 127 * sampleRate);
    ASSERT_TRUE(from.has_value()) << "after the fix the device does not play the show's music";
    EXPECT_GE(matchingFrames(resumed, from->played + fadeFrames, from->from + fadeFrames),
              static_cast<std::size_t>(sampleRate / 2));
}

// Each is refused with one line and exit 2; without a display, a run that went on to open its
// window would end differently.
TEST(StudioCommandLine, BadInputIsRefusedBeforeAnyWindow) {
    const fs::path folder = freshDirectory("command_line");
    fs::create_directories(folder / "empty");
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    for (const Case& c : {Case{{"--at", "-1"}, "--at"}, Case{{"--at", "181"}, "--at"}, Case{{"--at", "soon"}, "--at"},
                          Case{{"--at", " 5"}, "--at"}, Case{{"--at", "0x10"}, "--at"},
                          Case{{"--row", "0"}, "--row"}, Case{{"--row", "18"}, "--row"},
                          Case{{"--at", "5", "--row", "3"}, "--row"}, Case{{"--size", "0x0"}, "--size"},
                          Case{{"--size", "64"}, "--size"}, Case{{"--shaders", (folder / "empty").string()}, "--shaders"},
                          Case{{"--frobnicate"}, "--frobnicate"}}) {
        std::vector<std::string> command = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", studio};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const Finished run = runProgram(command, folder);
        EXPECT_EQ(run.exitCode, 2) << c.arguments[0] << " " << run.err;
        EXPECT_EQ(run.err.rfind("drift-studio: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Good input without a display goes on to the window, which it cannot open.
    const Finished noDisplay = runProgram({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                           "XDG_RUNTIME_DIR=" + folder.string(), studio, "--size", "64x36"},
                                          folder);
    EXPECT_EQ(noDisplay.exitCode, 1);
    EXPECT_EQ(noDisplay.err.rfind("drift-studio: cannot open its window: no display", 0), 0u) << noDisplay.err;

    const Finished help = runProgram({studio, "--help"}, folder);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* key : {"Space", "Left / Right", "Shift", ", / .", "Page Up", "Page Down", "Home", "L ", "I / O",
                            "1 / 2 / 4", "F1 or ?", "Tab", "F12", "Escape", "--at", "0 to 180", "--row", "--paused",
                            "--size", "--shaders", "--fullscreen"})
        EXPECT_NE(help.out.find(key), std::string::npos) << key;
}

// The core's fatal line carries the studio's name, not the show's.
TEST(StudioStart, WithoutOpenGl30ItSaysSoInItsOwnName) {
    const fs::path folder = freshDirectory("old_opengl");
    const Finished run = runProgram(
        {"env", "DISPLAY=" + display().name, "MESA_GL_VERSION_OVERRIDE=2.1", studio, "--size", "64x36"}, folder);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.rfind("drift-studio: needs an OpenGL 3.0 compatibility context", 0), 0u) << run.err;
}

}  // namespace

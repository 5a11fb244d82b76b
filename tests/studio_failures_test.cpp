// drift-studio's failures, each shown and survived: a compile error on the picture in a panel over
// the last good frame, a start on a tree that does not compile, link failures, a file missing
// while an editor saves, a schedule it cannot read, a window destroyed by another client; and the
// studio following a schedule edited in its files.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "glsl_harness.h"
#include "shader_files.h"
#include "studio_audio.h"
#include "support/png_read.h"
#include "support/program_runs.h"
#include "support/studio_runs.h"

namespace {

using namespace program_runs;
using namespace studio_runs;
using namespace studio_audio;

// The pixels of a rectangle, row by row.
std::vector<std::uint8_t> region(const Picture& picture, int x, int y, int width, int height) {
    std::vector<std::uint8_t> pixels;
    for (int row = y; row < y + height && row < picture.height; ++row) {
        const auto from = picture.rgb.begin() + (static_cast<std::ptrdiff_t>(row) * picture.width + x) * 3;
        pixels.insert(pixels.end(), from, from + std::min(width, picture.width - x) * 3);
    }
    return pixels;
}

bool allBlack(const Picture& picture) {
    return !picture.rgb.empty() &&
           std::all_of(picture.rgb.begin(), picture.rgb.end(), [](std::uint8_t b) { return b == 0; });
}

// A line put at the start of a file's text.
std::string withFirstLine(const std::string& text, const std::string& line) {
    return line + "\n" + text;
}

class StudioFailures : public testing::Test {
protected:
    void SetUp() override {
        if (display().name.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        folder = freshDirectory(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    bool titleSays(const StudioRun& run, const std::string& part, bool present = true) const {
        return waitUntil([&] { return (run.title().find(part) != std::string::npos) == present; }, keyLimit);
    }
    fs::path folder;
};

// The panel's lines cover the picture's top left; the frame under them is the last that compiled.
TEST_F(StudioFailures, ACompileErrorIsShownOnThePictureOverTheLastGoodFrame) {
    const ScratchShaders shaders(folder);
    const std::string scenes = shaders.read("picture/scenes.glsl");
    StudioRun run({"--shaders", shaders.root.string(), "--at", "30", "--paused", "--size", "64x36"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    const std::string good = readText(run.snapshot().first);
    run.windowImage(folder / "before.png");

    shaders.writeInPlace("picture/scenes.glsl", "this is not glsl\n" + scenes);
    const std::string pointer = (shaders.root / "picture/scenes.glsl").string() + ":1:";
    ASSERT_TRUE(run.printed(pointer)) << run.err();
    ASSERT_TRUE(titleSays(run, "picture: the saved text does not compile")) << run.title();
    run.windowImage(folder / "error.png");
    EXPECT_EQ(readText(run.snapshot().first), good) << "the frame under the panel is not the last good one";
    const Picture before = readPng(folder / "before.png"), error = readPng(folder / "error.png");
    ASSERT_GT(before.width, 200) << "no window image";
    EXPECT_NE(region(before, 8, 8, 200, 40), region(error, 8, 8, 200, 40)) << "no panel over the picture";

    shaders.writeInPlace("picture/scenes.glsl", scenes);
    ASSERT_TRUE(run.printed("picture: reloaded")) << run.err();
    ASSERT_TRUE(titleSays(run, "picture:", false)) << run.title();
    run.windowImage(folder / "after.png");
    EXPECT_EQ(region(before, 8, 8, 200, 40), region(readPng(folder / "after.png"), 8, 8, 200, 40))
        << "the panel stays after the fix";
    EXPECT_EQ(run.end(), 0);
}

// Nothing compiles at the start: the window opens, black and silent, with the errors shown, and
// each program comes in with the save that mends it.
TEST_F(StudioFailures, ATreeThatDoesNotCompileStartsBlackAndSilentUntilASaveCompiles) {
    const ScratchShaders shaders(folder);
    const std::string scenes = shaders.read("picture/scenes.glsl");
    const std::string entry = shaders.read("sound/entry.glsl");
    shaders.writeInPlace("picture/scenes.glsl", "this is not glsl\n" + scenes);
    shaders.writeInPlace("sound/entry.glsl", "float broken = ;\n" + entry);
    const fs::path audio = folder / "played.raw";
    StudioRun run({"--shaders", shaders.root.string(), "--at", "30", "--size", "64x36"}, "disk", folder,
                  {"SDL_DISKAUDIOFILE=" + audio.string()});
    ASSERT_FALSE(run.window.empty()) << run.err();
    EXPECT_TRUE(titleSays(run, "picture: the saved text does not compile; drawing black")) << run.title();
    EXPECT_TRUE(titleSays(run, "sound: the saved text does not compile; playing silence")) << run.title();
    EXPECT_NE(run.err().find((shaders.root / "sound/entry.glsl").string() + ":1:"), std::string::npos) << run.err();
    EXPECT_TRUE(allBlack(readPng(run.snapshot().first))) << "the picture is not black";

    shaders.writeInPlace("picture/scenes.glsl", scenes);
    ASSERT_TRUE(run.printed("picture: reloaded")) << run.err();
    EXPECT_FALSE(allBlack(readPng(run.snapshot().first))) << "the mended picture is not drawn";
    const std::size_t silentFrames = fs::file_size(audio) / bytesPerFrame;
    shaders.writeInPlace("sound/entry.glsl", entry);
    ASSERT_TRUE(run.printed("sound: reloaded")) << run.out() << run.err();
    ASSERT_TRUE(titleSays(run, "sound:", false)) << run.title();
    ASSERT_TRUE(waitUntil([&] { return fs::file_size(audio) / bytesPerFrame > silentFrames + sampleRate; }, keyLimit));
    EXPECT_EQ(run.end(), 0);

    const std::string played = readText(audio);
    for (std::size_t frame = 0; frame < silentFrames; ++frame)
        ASSERT_TRUE(wordAt(played, frame, 0) == silentWord || wordAt(played, frame, 0) == 0)
            << "before the sound compiled, frame " << frame << " is not silent";
    EXPECT_LT(firstSounding(played, silentFrames), framesIn(played)) << "the mended music is not played";
}

// A text that compiles but does not link keeps the last good program, with the linker's message.
TEST_F(StudioFailures, LinkFailuresKeepTheLastGoodProgramsWithTheLinkersMessage) {
    const ScratchShaders shaders(folder);
    const std::string frame = shaders.read("picture/frame.glsl");
    const std::string entry = shaders.read("sound/entry.glsl");
    StudioRun run({"--shaders", shaders.root.string(), "--at", "30", "--paused", "--size", "64x36"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    const std::string good = readText(run.snapshot().first);

    shaders.writeInPlace("picture/frame.glsl", withFirstLine(replaced(frame, "vec3(0., .05, .1)",
                                                                      "vec3(0., .05, undefinedtint(.1))"),
                                                             "float undefinedtint(float x);"));
    ASSERT_TRUE(run.printed("unresolved reference")) << run.err();
    EXPECT_TRUE(titleSays(run, "picture: the saved text does not compile")) << run.title();
    EXPECT_EQ(readText(run.snapshot().first), good) << "the last good picture does not draw on";

    shaders.writeInPlace("sound/entry.glsl", withFirstLine(replaced(entry, "tanh(song(t))", "tanh(undefinedsong(t))"),
                                                           "float undefinedsong(float t);"));
    ASSERT_TRUE(run.printed("unresolved reference", 2)) << run.err();
    EXPECT_NE(run.err().find("the music plays on unchanged"), std::string::npos) << run.err();
    EXPECT_TRUE(titleSays(run, "sound: the saved text does not compile")) << run.title();
    EXPECT_EQ(run.end(), 0);
    EXPECT_EQ(run.lastOut.find("sound: reloaded"), std::string::npos) << "a music that did not link was swapped in";
    EXPECT_EQ(run.lastOut.find("picture: reloaded"), std::string::npos);
}

// An editor that deletes a file and writes it again: while it is gone the studio says so.
TEST_F(StudioFailures, AMissingFileIsReportedWhileItIsGone) {
    const ScratchShaders shaders(folder);
    const std::string scenes = shaders.read("picture/scenes.glsl");
    StudioRun run({"--shaders", shaders.root.string(), "--at", "30", "--paused", "--size", "32x18"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    fs::remove(shaders.root / "picture/scenes.glsl");
    const std::string missing = "cannot read " + (shaders.root / "picture/scenes.glsl").string();
    ASSERT_TRUE(run.printed(missing)) << run.err();
    EXPECT_TRUE(titleSays(run, missing)) << run.title();
    shaders.writeInPlace("picture/scenes.glsl", scenes);
    ASSERT_TRUE(run.printed("picture: reloaded")) << run.err();
    EXPECT_TRUE(titleSays(run, missing, false)) << run.title();
    EXPECT_EQ(run.end(), 0);
}

// Row 1 edited to end at 3 s: the title at 4 s says row 2, Page Down from 0 goes to 3 s, and the
// frame at 4 s is the edited text's full program's there. A schedule it cannot read after a save
// is an error, and the last good one stays.
TEST_F(StudioFailures, TheStudioFollowsTheScheduleInItsFiles) {
    const ScratchShaders shaders(folder);
    const std::string frame = shaders.read("picture/frame.glsl");
    shaders.writeInPlace("picture/frame.glsl", replaced(frame, "float[16](6.,", "float[16](3.,"));
    StudioRun run({"--shaders", shaders.root.string(), "--at", "4", "--paused", "--size", "64x36"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    EXPECT_TRUE(titleSays(run, "| row 2 spiral scene |")) << run.title();
    const Picture studioFrame = readPng(run.snapshot().first);

    std::string problem;
    const auto edited = readProgram(shaders.root.string(), pictureFiles, problem);
    ASSERT_TRUE(edited) << problem;
    harness::openContext();
    const harness::Image full = harness::renderFrame(harness::compileText(edited->text), 64, 36, {4.0f, 0.0f, 0.0f});
    ASSERT_EQ(studioFrame.width, 64);
    int worst = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                const float value = std::clamp(full.pixel(x, 35 - y)[c], 0.0f, 1.0f);
                const int expected = static_cast<int>(std::lround(value * 255.0f));
                worst = std::max(worst, std::abs(studioFrame.rgb[(y * 64 + x) * 3 + c] - expected));
            }
    EXPECT_LE(worst, 1) << "the frame at 4 s is not the edited program's";

    run.keys("Home Next");
    EXPECT_TRUE(run.reaches(3.0)) << run.title();
    shaders.writeInPlace("picture/frame.glsl", replaced(frame, "spiralrow", "spiralline"));
    ASSERT_TRUE(run.printed("the saved schedule cannot be read")) << run.err();
    EXPECT_TRUE(titleSays(run, "the saved schedule cannot be read")) << run.title();
    run.keys("Home Next");
    EXPECT_TRUE(run.reaches(3.0)) << "the last good schedule went: " << run.title();
    EXPECT_EQ(run.end(), 0);
    EXPECT_EQ(run.lastOut.find("font texture width is"), std::string::npos) << "the core's line in the studio's";
}

// As the show: a window that another X client destroys ends the studio with 0.
TEST_F(StudioFailures, AWindowDestroyedByAnotherClientEndsItWithZero) {
    StudioRun run({"--at", "30", "--size", "32x18"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    display().run({"xdotool", "windowclose", run.window});
    EXPECT_EQ(run.exitCode(), 0) << run.lastErr;
}

}  // namespace

// drift-studio's controls and its memory: a click on the timeline seeks there, the key map comes
// and goes, and the time, loop, speed and pause come back on the next start on the same files
// unless the command line says where to start.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "program_runs.h"
#include "studio_runs.h"

namespace {

using namespace program_runs;
using namespace studio_runs;

// The timeline runs along the window's bottom edge, its ends the same distance from the window's
// sides, so the window's middle is the show's.
constexpr int timelineAboveBottom = 19;

// Reads the size from what xdotool prints for the window, with its error output dropped. When the
// text has no "Geometry: " part the result is {0, 0}, so a caller checks the width before it works
// out a click from it.
std::pair<int, int> windowSize(const StudioRun& run) {
    int width = 0, height = 0;
    const std::string geometry =
        shell("DISPLAY=" + display().name + " xdotool getwindowgeometry " + run.window + " 2>/dev/null");
    const std::size_t at = geometry.find("Geometry: ");
    if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height);
    return {width, height};
}

class StudioControls : public testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and the test body does not run, so `folder` stays empty only
        // where nothing uses it.
        if (display().name.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        folder = freshDirectory(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    fs::path folder;
};

TEST_F(StudioControls, AClickOnTheTimelineSeeksThere) {
    StudioRun run({"--at", "10", "--paused", "--size", "64x36"}, "dummy", folder);
    ASSERT_FALSE(run.window.empty()) << run.err();
    const auto [width, height] = windowSize(run);
    ASSERT_GT(width, 0) << "no window geometry";
    run.click(width / 2, height - timelineAboveBottom);
    ASSERT_TRUE(waitUntil([&] { return std::abs(run.time() - 90.0) < 0.5; }, keyLimit))
        << "the middle of the timeline is not 90 s: " << run.title();
    EXPECT_NE(run.title().find("| paused"), std::string::npos) << "a click while paused plays: " << run.title();
    // A quarter of the window's width is a little under a quarter of the show, because the
    // timeline's ends are set in from the sides: with a width of 1000 and 20 pixels at each end,
    // (250 - 20) / 960 of 180 s is about 43 s. Hence a range and not 45 s exactly.
    run.click(width / 4, height - timelineAboveBottom);
    ASSERT_TRUE(waitUntil([&] { return run.time() > 40.0 && run.time() < 50.0; }, keyLimit)) << run.title();

    // Taken while paused, so that the picture stands still and a changed image means the key map.
    // The images are compared as whole files, byte for byte.
    run.windowImage(folder / "without.png");
    run.keys("F1");
    ASSERT_TRUE(waitUntil(
        [&] {
            // Taken anew at each poll, as the key may not have reached the drawn window yet.
            run.windowImage(folder / "with.png");
            return readText(folder / "with.png") != readText(folder / "without.png");
        },
        keyLimit))
        << "F1 shows no key map";
    run.keys("F1");
    EXPECT_TRUE(waitUntil(
        [&] {
            run.windowImage(folder / "again.png");
            return readText(folder / "again.png") == readText(folder / "without.png");
        },
        keyLimit))
        << "F1 again leaves the key map";
    EXPECT_EQ(run.end(), 0);
    EXPECT_FALSE(fs::exists(folder / "imgui.ini")) << "the controls wrote their settings into the current folder";
}

TEST_F(StudioControls, ThePlaceComesBackOnTheNextStartUnlessTheCommandLineSaysWhere) {
    {
        StudioRun run({"--at", "40", "--paused", "--size", "32x18"}, "dummy", folder);
        ASSERT_FALSE(run.window.empty()) << run.err();
        // Half speed, loop in at 40 s, one second forward, loop out at 41 s.
        run.keys("2 i Right o");
        ASSERT_TRUE(run.reaches(41.0)) << run.title();
        ASSERT_TRUE(waitUntil([&] { return run.title().find("looping 40.00-41.00 s") != std::string::npos; }, keyLimit))
            << run.title();
        ASSERT_EQ(run.end(), 0);
    }
    {
        // Neither --at nor --paused is given here, so the time, pause, speed and loop in the title
        // can only come from the run before, which has to have ended first.
        StudioRun run({"--size", "32x18"}, "dummy", folder);
        ASSERT_FALSE(run.window.empty()) << run.err();
        const std::string title = run.title();
        // rfind from position 0 matches only at the title's very start.
        EXPECT_EQ(title.rfind("41.00 s |", 0), 0u) << title;
        for (const char* part : {"| paused", "| speed 1/2", "| looping 40.00-41.00 s"})
            EXPECT_NE(title.find(part), std::string::npos) << part << " is not restored: " << title;
        ASSERT_EQ(run.end(), 0);
    }
    // Giving --at drops the remembered loop and speed as well as the time.
    StudioRun fresh({"--at", "10", "--size", "32x18"}, "dummy", folder);
    ASSERT_FALSE(fresh.window.empty()) << fresh.err();
    EXPECT_EQ(fresh.title().find("looping"), std::string::npos) << fresh.title();
    EXPECT_EQ(fresh.title().find("speed"), std::string::npos) << fresh.title();
    EXPECT_EQ(fresh.end(), 0);
}

}  // namespace

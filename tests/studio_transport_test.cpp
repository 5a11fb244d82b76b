// Where drift-studio's keys take the time, on a table of times: the row at a time, Page Up and
// Page Down, the show's end, the frame steps and the loop's ends, on the built-in schedule and on
// one whose first row was edited to end at 3 s.

#include <gtest/gtest.h>

#include <string>

#include "lib/schedule.h"
#include "program_runs.h"
#include "transport.h"

namespace {

using namespace program_runs;

Schedule editedSchedule() {
    std::string frame = readText(fs::path(DRIFT_SOURCE_DIR) / "shaders/picture/frame.glsl");
    const std::string from = "float[16](6.,";
    const std::size_t at = frame.find(from);
    EXPECT_NE(at, std::string::npos) << "frame.glsl no longer writes " << from;
    frame.replace(at, from.size(), "float[16](3.,");
    const ScheduleReading reading = readSchedule(frame, "frame.glsl");
    EXPECT_TRUE(reading.schedule) << reading.error;
    return reading.schedule.value_or(builtInSchedule());
}

TEST(StudioTransport, RowsAndRowSeeksOnATableOfTimes) {
    const Schedule edited = editedSchedule();
    struct Case {
        const Schedule* schedule;
        double time;
        int row;
        double previous;  // Page Up
        double next;      // Page Down
    };
    const Schedule& shown = builtInSchedule();
    for (const Case& c : {
             Case{&shown, 0.0, 1, 0.0, 6.0},
             Case{&shown, 5.999, 1, 0.0, 6.0},
             Case{&shown, 6.0, 2, 0.0, 11.0},     // a row's end is the next row's
             Case{&shown, 6.5, 2, 0.0, 11.0},     // in its first second: the previous row
             Case{&shown, 7.0, 2, 6.0, 11.0},     // after it: the row's own start
             Case{&shown, 52.0, 6, 50.0, 54.0},
             Case{&shown, 127.9, 16, 108.0, 128.0},
             Case{&shown, 150.0, 17, 128.0, 150.0},  // the last row's Page Down stays
             Case{&shown, 180.0, 17, 128.0, 180.0},
             Case{&edited, 2.0, 1, 0.0, 3.0},
             Case{&edited, 4.0, 2, 3.0, 11.0},
             Case{&edited, 3.5, 2, 0.0, 11.0},
             Case{&edited, 11.0, 3, 3.0, 15.0},
         }) {
        EXPECT_EQ(rowAtTime(*c.schedule, c.time), c.row) << c.time;
        EXPECT_DOUBLE_EQ(previousRowStart(*c.schedule, c.time), c.previous) << "Page Up from " << c.time;
        EXPECT_DOUBLE_EQ(nextRowStart(*c.schedule, c.time), c.next) << "Page Down from " << c.time;
    }
}

TEST(StudioTransport, TheShowEndsAtTheRunLimitAndSeeksStayInside) {
    const Schedule& schedule = builtInSchedule();
    EXPECT_DOUBLE_EQ(showEnd(schedule), 180.0);
    EXPECT_DOUBLE_EQ(showEnd(editedSchedule()), 180.0);
    EXPECT_DOUBLE_EQ(clampToShow(schedule, -1.0), 0.0);
    EXPECT_DOUBLE_EQ(clampToShow(schedule, 181.0), 180.0);
    EXPECT_DOUBLE_EQ(clampToShow(schedule, 90.5), 90.5);
}

// Frames at drift-capture's times i / 60 s: from a frame's time one frame on or back, from a time
// between two to the next or to the one before it.
TEST(StudioTransport, FrameStepsSnapToCaptureFrameTimes) {
    struct Case {
        double time;
        int frames;
        double to;
    };
    for (const Case& c : {Case{1.0, 1, 61.0 / 60.0}, Case{1.0, -1, 59.0 / 60.0}, Case{1.005, 1, 61.0 / 60.0},
                          Case{1.005, -1, 1.0}, Case{0.0, -1, 0.0}, Case{41.0 / 60.0, 1, 42.0 / 60.0},
                          Case{2490.0 / 60.0, -1, 2489.0 / 60.0}})
        EXPECT_DOUBLE_EQ(frameStep(c.time, c.frames), c.to) << c.time << " by " << c.frames;
    EXPECT_EQ(captureFrameAt(41.5), 2490);
    EXPECT_EQ(captureFrameAt(2489.0 / 60.0), 2489) << "a frame's own time, however it rounds";
}

TEST(StudioTransport, LoopEndsFromThePlayhead) {
    const Schedule& schedule = builtInSchedule();
    struct Case {
        std::optional<LoopSpan> loop;
        bool in;  // I, else O
        double time;
        LoopSpan to;
    };
    for (const Case& c : {Case{std::nullopt, true, 40.0, {40.0, 50.0}},  // to the row's end
                          Case{std::nullopt, false, 41.5, {19.0, 41.5}},  // from the row's start
                          Case{LoopSpan{40.0, 50.0}, false, 41.5, {40.0, 41.5}},
                          Case{LoopSpan{40.0, 41.5}, true, 41.0, {41.0, 41.5}},
                          Case{LoopSpan{40.0, 41.5}, true, 45.0, {45.0, 50.0}},  // past out: a new loop
                          Case{LoopSpan{40.0, 41.5}, false, 39.0, {19.0, 39.0}}}) {
        const LoopSpan span = c.in ? withLoopIn(schedule, c.loop, c.time) : withLoopOut(schedule, c.loop, c.time);
        EXPECT_DOUBLE_EQ(span.in, c.to.in) << (c.in ? "I at " : "O at ") << c.time;
        EXPECT_DOUBLE_EQ(span.out, c.to.out) << (c.in ? "I at " : "O at ") << c.time;
    }
}

}  // namespace

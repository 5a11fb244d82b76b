// Where the studio's keys take the show's time on the loaded schedule: seeks by seconds and by
// row, kept within the show (which ends with the last row, at the run limit), the frame steps at
// drift-capture's frame times, and the loop spans. Pure arithmetic on times, tested on a table.
#pragma once

#include <optional>

#include "lib/schedule.h"

// Within this long after a row's start, Page Up goes to the previous row's start.
inline constexpr double rowStartGrace = 1.0;
// drift-capture's frame times are i / 60 s.
inline constexpr double captureFramesPerSecond = 60.0;

double showEnd(const Schedule& schedule);
double clampToShow(const Schedule& schedule, double time);
// The row as the picture program picks it, from the time as the 32-bit float it is given.
int rowAtTime(const Schedule& schedule, double time);
// Page Up: the start of the row at `time`, or of the previous row within its first second.
double previousRowStart(const Schedule& schedule, double time);
// Page Down: the start of the next row; the last row stays where it is.
double nextRowStart(const Schedule& schedule, double time);

// The capture frame i at or just before `time`, and the frame step from there: forward i + 1,
// back i − 1 from a time on a frame and i from a time between two.
long captureFrameAt(double time);
double frameStep(double time, int frames);

// The loop as seconds [in, out).
struct LoopSpan {
    double in = 0.0;
    double out = 0.0;
};
// The span of the row at `time`.
LoopSpan rowSpan(const Schedule& schedule, double time);
// A loop's in or out moved to `time`: the other end kept when it leaves a span, else the loop
// from there to the row's end (in) or from the row's start (out).
LoopSpan withLoopIn(const Schedule& schedule, std::optional<LoopSpan> loop, double time);
LoopSpan withLoopOut(const Schedule& schedule, std::optional<LoopSpan> loop, double time);

/*
 * Computes target times for seeks, frame steps and loop edits from a schedule and the current
 * time, keeping no state. Row lookups go through rowAtTime, so seeks and loops agree on the
 * current row.
 */
#include "transport.h"

#include <algorithm>
#include <cmath>

namespace {

// A time this close below a frame's time is on that frame (the title's two decimals, a state
// file's digits).
constexpr double frameTolerance = 1e-6;

}  // namespace

// The schedule must hold at least one row.
double showEnd(const Schedule& schedule) {
    return schedule.rows.back().end;
}

double clampToShow(const Schedule& schedule, double time) {
    return std::clamp(time, 0.0, showEnd(schedule));
}

int rowAtTime(const Schedule& schedule, double time) {
    return schedule.rowAt(static_cast<float>(time));
}

double previousRowStart(const Schedule& schedule, double time) {
    const int row = rowAtTime(schedule, time);
    const double start = schedule.row(row).start;
    if (row > 1 && time - start < rowStartGrace) return schedule.row(row - 1).start;
    return start;
}

double nextRowStart(const Schedule& schedule, double time) {
    const int row = rowAtTime(schedule, time);
    return row < schedule.count() ? schedule.row(row + 1).start : time;
}

// The tolerance is in frames, not seconds: 0.033333333 s is 1.99999998 frames and still counts as
// frame 2.
long captureFrameAt(double time) {
    return static_cast<long>(std::floor(time * captureFramesPerSecond + frameTolerance));
}

double frameStep(double time, int frames) {
    const long frame = captureFrameAt(time);
    const bool onFrame = std::abs(time - frame / captureFramesPerSecond) * captureFramesPerSecond < frameTolerance;
    // From 0.04 s (2.4 frames), a step of -1 lands on frame 2 and +1 on frame 3.
    const long target = frames > 0 || onFrame ? frame + frames : frame + frames + 1;
    // Stops at frame 0; the show's end is not applied here.
    return std::max(0L, target) / captureFramesPerSecond;
}

LoopSpan rowSpan(const Schedule& schedule, double time) {
    const ScheduleRow& row = schedule.row(rowAtTime(schedule, time));
    return {row.start, row.end};
}

// With a loop of 10 to 20, time 15 gives 15 to 20; time 25 drops the old out for its row's end.
LoopSpan withLoopIn(const Schedule& schedule, std::optional<LoopSpan> loop, double time) {
    if (loop && time < loop->out) return {time, loop->out};
    return {time, rowSpan(schedule, time).out};
}

LoopSpan withLoopOut(const Schedule& schedule, std::optional<LoopSpan> loop, double time) {
    if (loop && time > loop->in) return {loop->in, time};
    return {rowSpan(schedule, time).in, time};
}

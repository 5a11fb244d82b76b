#include "transport.h"

#include <algorithm>

#include "lib/schedule_rows.h"

namespace {

constexpr int rowCount = static_cast<int>(scheduleRowEnds.size());

}  // namespace

double clampToShow(double time) {
    return std::clamp(time, 0.0, showEnd);
}

// The row as the picture program picks it, from the time as the 32-bit float it is given.
int rowAtTime(double time) {
    return scheduleRowAt(static_cast<float>(time));
}

double rowStart(int row) {
    return row <= 1 ? 0.0 : scheduleRowEnds[static_cast<std::size_t>(row - 2)];
}

double rowEnd(int row) {
    return scheduleRowEnds[static_cast<std::size_t>(std::clamp(row, 1, rowCount) - 1)];
}

double previousRowStart(double time) {
    const int row = rowAtTime(time);
    if (row > 1 && time - rowStart(row) < rowStartGrace) return rowStart(row - 1);
    return rowStart(row);
}

double nextRowStart(double time) {
    const int row = rowAtTime(time);
    return row < rowCount ? rowStart(row + 1) : time;
}

double loopInRow(double time, int row) {
    return time >= rowEnd(row) || time < rowStart(row) ? rowStart(row) : time;
}

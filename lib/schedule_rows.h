// drift-studio's own copy of the picture program's schedule: the time at which each of its seventeen
// rows ends, what it shows, and a time in the middle of each row (the last row runs from 128 s to the
// end of the show at 180 s). Every other program reads the schedule from the picture program itself
// (lib/schedule.h).
#pragma once

#include <array>

constexpr std::array<double, 17> scheduleRowEnds = {6,  11, 15, 19,  50,  54,  58,  62, 66,
                                                    76, 86, 96, 100, 104, 108, 128, 180};

// What each row shows, for people finding their way in the show.
constexpr std::array<const char*, scheduleRowEnds.size()> scheduleRowContents = {
    "text card 1", "spiral scene", "text card 2", "text card 3", "terrain", "text card 4",
    "text card 5", "text card 6", "text card 7", "cell pillars", "sphere lattice", "cell walls",
    "text card 8", "text card 9", "text card 10", "logo outro", "black"};

constexpr std::array<double, 17> scheduleRowMiddles() {
    std::array<double, 17> middles{};
    double start = 0.0;
    for (std::size_t row = 0; row < scheduleRowEnds.size(); ++row) {
        middles[row] = (start + scheduleRowEnds[row]) / 2.0;
        start = scheduleRowEnds[row];
    }
    return middles;
}

// The row (1 to 17) that the picture program shows at time t: the first whose end lies beyond t.
constexpr int scheduleRowAt(double t) {
    int row = 1;
    for (std::size_t end = 0; end + 1 < scheduleRowEnds.size(); ++end) row += t >= scheduleRowEnds[end] ? 1 : 0;
    return row;
}

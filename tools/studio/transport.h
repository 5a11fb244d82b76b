// Where the studio's keys take the show's time: seeks by seconds and by schedule row, kept within
// the show, and the row loop. Pure arithmetic on times, so the rules are tested on their own.
#pragma once

inline constexpr double showEnd = 180.0;
// Within this long after a row's start, Page Up goes to the previous row's start.
inline constexpr double rowStartGrace = 1.0;

double clampToShow(double time);
int rowAtTime(double time);
double rowStart(int row);
double rowEnd(int row);
// Page Up: the start of the row at `time`, or of the previous row within its first second.
double previousRowStart(double time);
// Page Down: the start of the next row; the last row stays where it is.
double nextRowStart(double time);
// With the loop on `row`: a time that has reached the row's end goes back to its start.
double loopInRow(double time, int row);

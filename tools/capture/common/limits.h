// The bounds that the command line and a segment's record share. The show's length is the run
// limit of the show's own settings.
#pragma once

#include "records.h"

constexpr int maxSide = 16384;
constexpr int maxFps = 1000;
constexpr double showLength = Settings{}.runLimit;

// A time the show runs through, from 0 to its length: where a range, a frame and the music may lie.
inline bool withinShow(double seconds) {
    return seconds >= 0.0 && seconds <= showLength;
}

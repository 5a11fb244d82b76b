// The bounds that the command line and a segment's record share. The show's length is the run
// limit of the show's own settings.
#pragma once

#include "records.h"

constexpr int maxSide = 16384;
constexpr int maxFps = 1000;
constexpr double showLength = Settings{}.runLimit;

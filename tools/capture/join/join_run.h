// The join's work once its plan is checked: the soundtrack of the whole range and the concat list
// written beside the output, ffmpeg's concat demuxer copying the segments' pictures, and the
// joined MP4 checked before it takes its final name.
#pragma once

#include "join/join_plan.h"

// Returns the process exit code: 0, or 1 after printing why the MP4 could not be written.
int runJoin(const JoinPlan& plan);

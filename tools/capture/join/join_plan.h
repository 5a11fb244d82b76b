// What the join will do, read and checked before any work: every segment's record and pictures,
// and that they are all the segments of one capture, each once and complete.
#pragma once

#include <string>
#include <vector>

#include "common/segments.h"
#include "join/join_options.h"

struct JoinedSegment {
    std::string path;  // absolute
    FrameSpan span;
};

struct JoinPlan {
    std::string output;
    std::vector<JoinedSegment> segments;  // segment 1 first
    SegmentRecord capture;              // the whole range that the segments split
    bool quiet = false;
};

// Returns the problem, or empty once `plan` holds the join.
std::string planJoin(const JoinOptions& options, JoinPlan& plan);

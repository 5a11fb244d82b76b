// drift-capture --join OUT.mp4 SEG...: the MP4s of every segment of one capture joined in order
// by ffmpeg's concat demuxer, their pictures copied as they are, with the soundtrack of the whole
// range encoded once.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "segments.h"

bool mentionsJoin(int argc, const char* const* argv);
// The join's own command line: --join OUT.mp4, the segment files and --quiet.
ParsedOptions parseJoinOptions(int argc, const char* const* argv);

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

// Reads every segment's record and checks, before any work, that they are all the segments of
// one capture, each once and complete. Returns the problem, or empty.
std::string planJoin(const CaptureOptions& options, JoinPlan& plan);
// Returns the process exit code: 0, or 1 after printing why the MP4 could not be written.
int runJoin(const JoinPlan& plan);

// One capture split across machines: the K-th of N consecutive, near-equal parts of the frames
// that a range selects, and the record that a segment's MP4 carries so that the join can check
// it has every part of one capture.
#pragma once

#include <optional>
#include <string>

// The K-th (from 1) of N segments.
struct Segment {
    long index = 1;
    long count = 1;
};

// Frames first, first + 1, ..., first + count - 1 of a range, numbered from its --from frame.
struct FrameSpan {
    long first = 0;
    long count = 0;
};

// The frames from `from` up to (not including) `to` at `fps` frames per second.
long framesInRange(double from, double to, int fps);

// Splits totalFrames into segment.count consecutive spans: each holds totalFrames / N frames,
// and the first totalFrames % N of them one frame more.
FrameSpan segmentSpan(long totalFrames, Segment segment);
// "K/N" with whole numbers 1 <= K <= N.
std::optional<Segment> parseSegment(const std::string& text);

// What a segment's MP4 says about itself: which part of which capture it holds.
struct SegmentRecord {
    Segment segment;
    FrameSpan span;
    long totalFrames = 0;
    double from = 0.0;
    int fps = 0;
    int width = 0;
    int height = 0;
    double audioLength = 0.0;
};

// One line of key=value words; numbers keep every bit, so reading it back gives the same record.
std::string describeSegment(const SegmentRecord& record);
std::optional<SegmentRecord> readSegmentDescription(const std::string& text);
// True when both segments come from the same split of the same capture.
bool sameCapture(const SegmentRecord& a, const SegmentRecord& b);

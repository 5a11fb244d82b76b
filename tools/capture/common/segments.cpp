/*
 * Divides a capture's frames into consecutive spans and turns one span's description into a line
 * of text and back. The arithmetic in segmentSpan serves both directions: the reader recomputes
 * the span from the total and the segment number and refuses a record that disagrees. Text
 * therefore becomes a SegmentRecord only after its mark, its keys, its ranges and its span have
 * all been checked.
 */
#include "common/segments.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "common/limits.h"
#include "lib/numbers.h"

namespace {

constexpr const char* recordMark = "drift-capture-segment";
// The number of key=value words describeSegment writes; a key added there must be counted here and
// read in readSegmentDescription, or every record is refused.
constexpr std::size_t recordKeys = 8;

// Splits each word at its first '='. A word without one, or a key seen twice, empties the whole
// map, which the reader's key count then refuses.
std::map<std::string, std::string> keyedWords(std::istringstream& words) {
    std::map<std::string, std::string> keyed;
    for (std::string word; words >> word;) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos || !keyed.emplace(word.substr(0, equals), word.substr(equals + 1)).second)
            return {};
    }
    return keyed;
}

bool sameSpan(const FrameSpan& a, const FrameSpan& b) {
    return a.first == b.first && a.count == b.count;
}

bool within(long value, long low, long high) {
    return value >= low && value <= high;
}

std::string valueOf(const std::map<std::string, std::string>& keyed, const std::string& key) {
    const auto found = keyed.find(key);
    return found == keyed.end() ? std::string() : found->second;
}

// What the capture's own options can give: a start and music within the show, and a range of at
// least one frame that ends within it (its count no more than from `from` to the show's end).
bool withinCaptureBounds(long total, double from, long fps, double audioLength) {
    // fps is checked before it is cast to int and used to work out the longest possible range, so
    // the order of these tests matters.
    return withinShow(from) && from < showLength && withinShow(audioLength) && within(fps, 1, maxFps) &&
           within(total, 1, framesInRange(from, showLength, static_cast<int>(fps)));
}

}  // namespace

long framesInRange(double from, double to, int fps) {
    // Rounds up because a frame that starts inside the range counts: 0 to 1.01 at 30 fps is 30.3,
    // so 31 frames. The 1e-9 absorbs floating-point noise: 1.1 - 1.0 times 30 comes out slightly
    // above 3 and would otherwise give 4.
    return static_cast<long>(std::ceil((to - from) * fps - 1e-9));
}

FrameSpan segmentSpan(long totalFrames, Segment segment) {
    const long base = totalFrames / segment.count;
    const long longer = totalFrames % segment.count;
    const long before = segment.index - 1;
    // Every earlier segment adds base frames, and the earlier ones among the first `longer` add
    // one more. For 10 frames in 3 segments the spans are {0, 4}, {4, 3} and {7, 3}. segment.count
    // must not be 0.
    return {before * base + std::min(before, longer), base + (before < longer ? 1 : 0)};
}

std::optional<Segment> parseSegment(const std::string& text) {
    const auto pair = parseCountPair(text, '/');
    if (!pair || pair->first < 1 || pair->first > pair->second) return std::nullopt;
    return Segment{pair->first, pair->second};
}

std::string describeSegment(const SegmentRecord& record) {
    return std::string(recordMark) + " segment=" + std::to_string(record.segment.index) + "/" +
           std::to_string(record.segment.count) + " first=" + std::to_string(record.span.first) +
           " frames=" + std::to_string(record.span.count) + " total=" + std::to_string(record.totalFrames) +
           " from=" + exactDecimal(record.from) + " fps=" + std::to_string(record.fps) +
           " size=" + std::to_string(record.width) + "x" + std::to_string(record.height) +
           " audio-length=" + exactDecimal(record.audioLength);
}

std::optional<SegmentRecord> readSegmentDescription(const std::string& text) {
    std::istringstream words(text);
    std::string mark;
    if (!(words >> mark) || mark != recordMark) return std::nullopt;
    const std::map<std::string, std::string> keyed = keyedWords(words);
    const std::optional<Segment> segment = parseSegment(valueOf(keyed, "segment"));
    const std::optional<long> first = parseCount(valueOf(keyed, "first"));
    const std::optional<long> frames = parseCount(valueOf(keyed, "frames"));
    const std::optional<long> total = parseCount(valueOf(keyed, "total"));
    const std::optional<double> from = parseDecimal(valueOf(keyed, "from"));
    const std::optional<long> fps = parseCount(valueOf(keyed, "fps"));
    const auto size = parseCountPair(valueOf(keyed, "size"), 'x');
    const std::optional<double> audioLength = parseDecimal(valueOf(keyed, "audio-length"));
    // The optionals are tested before anything dereferences them, and the range checks are what
    // make the int casts below lossless. A count above the total is refused since it would leave
    // segments without frames. With total=10 and segment=2/3, only first=4 frames=3 passes.
    if (keyed.size() != recordKeys || !segment || !first || !frames || !total || !from || !fps || !size ||
        !audioLength || !withinCaptureBounds(*total, *from, *fps, *audioLength) || !within(size->first, 1, maxSide) ||
        !within(size->second, 1, maxSide) || segment->count > *total ||
        !sameSpan({*first, *frames}, segmentSpan(*total, *segment)))
        return std::nullopt;
    SegmentRecord record;
    record.segment = *segment;
    record.span = {*first, *frames};
    record.totalFrames = *total;
    record.from = *from;
    record.fps = static_cast<int>(*fps);
    record.width = static_cast<int>(size->first);
    record.height = static_cast<int>(size->second);
    record.audioLength = *audioLength;
    return record;
}

bool sameCapture(const SegmentRecord& a, const SegmentRecord& b) {
    // The index and the span are left out because they differ between parts. Comparing doubles
    // with == works because the record keeps their every bit.
    return a.segment.count == b.segment.count && a.totalFrames == b.totalFrames && a.from == b.from && a.fps == b.fps &&
           a.width == b.width && a.height == b.height && a.audioLength == b.audioLength;
}

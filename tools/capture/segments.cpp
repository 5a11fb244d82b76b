/*
 * Splits a frame range into numbered parts and describes each part in one line of text that can be
 * read back. parseSegmentOption and checkSegmentCombination make sure that the split is possible,
 * and segmentSpan works out which frames a part holds. describeSegment writes the record that the
 * video encoder stores in the MP4's comment. readSegmentDescription accepts such a line only if it
 * is complete and agrees with segmentSpan, and sameCapture tells whether two records belong to one
 * capture.
 */
#include "segments.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>

#include "options.h"
#include "records.h"

namespace {

// The first word of a record, by which the reader tells it from any other comment text.
constexpr const char* recordMark = "drift-capture-segment";
// The number of key=value words that describeSegment writes. A new field has to be added there, in
// readSegmentDescription and to this count, or every record is refused.
constexpr std::size_t recordKeys = 8;

// A whole number written with digits only: no sign, no space.
std::optional<long> parseCount(const std::string& text) {
    unsigned long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The value is read as unsigned, so the comparison with LONG_MAX is what keeps the cast from
    // going out of range.
    if (text.empty() || error != std::errc() || stop != end || value > static_cast<unsigned long>(LONG_MAX))
        return std::nullopt;
    return static_cast<long>(value);
}

// from_chars also reads "inf" and "nan", which is why the finite test is needed.
std::optional<double> parseExact(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Two counts around a separator, as in "2/4" or "64x36".
std::optional<std::pair<long, long>> parsePair(const std::string& text, char separator) {
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) return std::nullopt;
    const std::optional<long> left = parseCount(text.substr(0, at));
    const std::optional<long> right = parseCount(text.substr(at + 1));
    if (!left || !right) return std::nullopt;
    return std::make_pair(*left, *right);
}

// "2/4" gives part 2 of 4; "0/4" and "5/4" are refused. A count that passes is at least 1, which
// segmentSpan needs for its division.
std::optional<Segment> parseSegment(const std::string& text) {
    const auto pair = parsePair(text, '/');
    if (!pair || pair->first < 1 || pair->first > pair->second) return std::nullopt;
    return Segment{pair->first, pair->second};
}

// Enough digits that the text reads back as the same double.
std::string exact(double value) {
    // The longest result has 24 characters: sign, 17 digits, point and a five-character exponent.
    // It fits with its closing zero.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A word without "=" or a key given twice empties the whole result. The reader then finds the
// wrong number of keys and refuses the record.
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

// A missing key gives an empty string, which the parsers refuse, so the reader needs no separate
// test for it.
std::string valueOf(const std::map<std::string, std::string>& keyed, const std::string& key) {
    const auto found = keyed.find(key);
    return found == keyed.end() ? std::string() : found->second;
}

}  // namespace

// The parts follow each other without a gap, and the first `longer` parts take one frame more. Ten
// frames in 4 parts give base 2 and longer 2, so the parts start at 0, 3, 6 and 8 and hold 3, 3, 2
// and 2 frames. `first` counts from the start of the range, not of the show.
FrameSpan segmentSpan(long totalFrames, Segment segment) {
    const long base = totalFrames / segment.count;
    const long longer = totalFrames % segment.count;
    const long before = segment.index - 1;
    return {before * base + std::min(before, longer), base + (before < longer ? 1 : 0)};
}

std::string parseSegmentOption(const std::string& value, CaptureOptions& options) {
    const std::optional<Segment> segment = parseSegment(value);
    if (!segment) return "--segment needs K/N, whole numbers with 1 <= K <= N, got " + quotedArgument(value);
    options.segment = *segment;
    return {};
}

std::string checkSegmentCombination(const CaptureOptions& options) {
    if (!options.segment) return {};
    if (!options.at.empty()) return "--segment splits a --from/--to range and cannot be combined with --at";
    if (!wantsFrames(options)) return "--segment splits the frames: give --frames or --video";
    const long total = rangeFrameCount(options);
    // More parts than frames would leave some part empty: 3 frames in 4 parts give the fourth
    // none.
    if (options.segment->count > total)
        return "--segment cannot split " + std::to_string(total) + " frames into " +
               std::to_string(options.segment->count) + " parts";
    return {};
}

FrameSpan capturedSpan(const CaptureOptions& options) {
    const long total = rangeFrameCount(options);
    return options.segment ? segmentSpan(total, *options.segment) : FrameSpan{0, total};
}

SegmentRecord segmentRecord(const CaptureOptions& options) {
    SegmentRecord record;
    record.segment = options.segment.value_or(Segment{});
    record.span = capturedSpan(options);
    record.totalFrames = rangeFrameCount(options);
    record.from = options.from;
    record.fps = options.fps;
    record.width = options.width;
    record.height = options.height;
    // The record holds the length in use even when the option was not given, so a run that names
    // the default length matches one that leaves it out.
    record.audioLength = options.audioLength.value_or(settings.audioLength);
    return record;
}

// Values contain no spaces, because the reader splits the line at them. The order after the mark
// is free, since the reader looks words up by key.
std::string describeSegment(const SegmentRecord& record) {
    return std::string(recordMark) + " segment=" + std::to_string(record.segment.index) + "/" +
           std::to_string(record.segment.count) + " first=" + std::to_string(record.span.first) +
           " frames=" + std::to_string(record.span.count) + " total=" + std::to_string(record.totalFrames) +
           " from=" + exact(record.from) + " fps=" + std::to_string(record.fps) +
           " size=" + std::to_string(record.width) + "x" + std::to_string(record.height) +
           " audio-length=" + exact(record.audioLength);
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
    const std::optional<double> from = parseExact(valueOf(keyed, "from"));
    const std::optional<long> fps = parseCount(valueOf(keyed, "fps"));
    const auto size = parsePair(valueOf(keyed, "size"), 'x');
    const std::optional<double> audioLength = parseExact(valueOf(keyed, "audio-length"));
    // Eight keys with all eight fields readable leaves no room for an unknown key. The limits on
    // rate and size come before the casts to int below. The span is worked out again: for
    // segment=2/4 and total=10 only first=3 with frames=3 is accepted.
    if (keyed.size() != recordKeys || !segment || !first || !frames || !total || !from || !fps || !size ||
        !audioLength || !within(*fps, 1, maxFps) || !within(size->first, 1, maxSide) ||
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

// The part's number and span are left out because they differ between parts of one capture.
// Comparing doubles with == works because exact writes them so that they read back unchanged.
bool sameCapture(const SegmentRecord& a, const SegmentRecord& b) {
    return a.segment.count == b.segment.count && a.totalFrames == b.totalFrames && a.from == b.from && a.fps == b.fps &&
           a.width == b.width && a.height == b.height && a.audioLength == b.audioLength;
}

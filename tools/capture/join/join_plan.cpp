/*
 * Checks a join in full before it starts. planJoin looks for the two programs, then takes the
 * files in command-line order through their name, file, record, frame count and pictures, and
 * orderSegments last compares the records with each other and sorts them. Each step returns a
 * message, empty for success, and the first one given ends the planning. The segments and the
 * capture reach the plan only after every check has passed.
 */
#include "join/join_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "common/report.h"
#include "lib/child_process.h"
#include "media/mp4_command.h"
#include "media/video_probe.h"

namespace {

namespace fs = std::filesystem;

// A missing-segments message names this many and counts the rest.
constexpr std::size_t missingNamed = 5;

struct ReadSegment {
    std::string shown;  // as given on the command line
    std::string absolute;
    SegmentRecord record;
};

// Makes two spellings of one file compare equal by following links and "..". The weak form accepts
// a path whose end does not exist yet, as an output may not; if resolving fails, the plain
// absolute path is used.
fs::path resolved(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path) : canonical;
}

std::string cannotRead(const std::string& shown, int error) {
    return "cannot read segment " + quotedArgument(shown) + ": " + std::strerror(error);
}

std::string segmentName(const Segment& segment) {
    return std::to_string(segment.index) + "/" + std::to_string(segment.count);
}

std::string sizeAndRate(long width, long height, const std::string& rate) {
    return std::to_string(width) + "x" + std::to_string(height) + " at " + rate + " frames/s";
}

// ffprobe's "30/1" as 30; any other fraction as it is.
std::string shownRate(const std::string& rate) {
    // Matched with its slash, so "30000/1001" is kept whole although it ends in 1.
    const std::string whole = "/1";
    const bool isWhole = rate.size() > whole.size() && rate.compare(rate.size() - whole.size(), whole.size(), whole) == 0;
    return isWhole ? rate.substr(0, rate.size() - whole.size()) : rate;
}

// The pictures are as the record says and as the tool writes them, so that the joined video
// holds one size, one rate and one format throughout.
std::string checkPictures(const ReadSegment& segment, const ProbedVideo& video) {
    const SegmentRecord& record = segment.record;
    // The join copies the pictures without encoding them again, so a file in another codec or
    // pixel format cannot be converted on the way and is refused here.
    if (video.codec != writtenCodec || video.pixelFormat != writtenPixelFormat)
        return quotedArgument(segment.shown) + " is not " + writtenCodec + " in " + writtenPixelFormat +
               " as drift-capture writes it: its pictures are " + video.codec + " in " + video.pixelFormat;
    if (video.width != record.width || video.height != record.height || !isFrameRate(video.frameRate, record.fps))
        return quotedArgument(segment.shown) + " does not hold the pictures its record names: they are " +
               sizeAndRate(video.width, video.height, shownRate(video.frameRate)) + ", the record says " +
               sizeAndRate(record.width, record.height, std::to_string(record.fps));
    return {};
}

// Fills in the record, the one part planJoin leaves empty. The file system is asked first, so that
// a missing or unreadable file is reported with the system's reason and not as a bad MP4.
std::string readSegment(ReadSegment& segment) {
    struct stat status {};
    if (stat(segment.absolute.c_str(), &status) != 0) return cannotRead(segment.shown, errno);
    if (!S_ISREG(status.st_mode)) return "segment " + quotedArgument(segment.shown) + " is not a file";
    if (access(segment.absolute.c_str(), R_OK) != 0) return cannotRead(segment.shown, errno);
    const std::optional<ProbedVideo> video = probeVideo(segment.absolute);
    if (!video) return quotedArgument(segment.shown) + " is not an MP4 that ffprobe can read";
    // The record travels in the MP4's comment tag; a video without one that can be read is refused
    // even if it plays well.
    const std::optional<SegmentRecord> record = readSegmentDescription(video->comment);
    if (!record) return quotedArgument(segment.shown) + " is not a segment written by drift-capture --segment";
    segment.record = *record;
    // Catches a file that was cut short: with 300 frames in its record and 280 packets in the
    // file, it is refused with both numbers.
    if (video->packets != record->span.count)
        return quotedArgument(segment.shown) + " is incomplete: segment " + segmentName(record->segment) + " has " +
               std::to_string(record->span.count) + " frames, the file " + std::to_string(video->packets);
    return checkPictures(segment, *video);
}

// With segments 1 and 9 of 9 given, seven are missing: the message names 2/9 to 6/9 and ends with
// "and 2 more".
std::string missingSegments(const std::map<long, const ReadSegment*>& byIndex, long count) {
    std::string named;
    std::size_t missing = 0;
    for (long index = 1; index <= count; ++index) {
        if (byIndex.count(index)) continue;
        if (++missing <= missingNamed) named += (named.empty() ? "" : ", ") + segmentName({index, count});
    }
    if (missing > missingNamed) named += " and " + std::to_string(missing - missingNamed) + " more";
    return "the segments are incomplete: " + named + " missing";
}

// Every segment of one split, each once, in the order of their numbers.
std::string orderSegments(const std::vector<ReadSegment>& read, JoinPlan& plan) {
    // Needs at least one segment, which parseJoinOptions makes sure of. Comparing each record with
    // this one is enough to tie them all to one capture.
    const ReadSegment& first = read.front();
    // The map's key order becomes the order of the join, whatever the order on the command line.
    // It points into `read`, which must not grow or move while the map is in use.
    std::map<long, const ReadSegment*> byIndex;
    for (const ReadSegment& segment : read) {
        if (!sameCapture(segment.record, first.record))
            return quotedArgument(segment.shown) + " is a segment of another capture than " +
                   quotedArgument(first.shown);
        // When the number is already taken, emplace keeps the earlier entry and returns it, so the
        // message can name both files.
        const auto [taken, added] = byIndex.emplace(segment.record.segment.index, &segment);
        if (!added)
            return "segment " + segmentName(segment.record.segment) + " is given twice: " +
                   quotedArgument(taken->second->shown) + " and " + quotedArgument(segment.shown);
    }
    const long count = first.record.segment.count;
    // Repeated numbers were refused above, so the map's size is the number of different segments.
    if (static_cast<long>(byIndex.size()) != count) return missingSegments(byIndex, count);
    for (const auto& [index, segment] : byIndex) plan.segments.push_back({segment->absolute, segment->record.span});
    plan.capture = first.record;
    // The first file given may be any part of the split, so its own number and span are replaced:
    // the capture now runs from frame 0 over all totalFrames, the range the soundtrack and the
    // final frame count are taken from.
    plan.capture.segment = Segment{};
    plan.capture.span = {0, first.record.totalFrames};
    return {};
}

}  // namespace

std::string planJoin(const JoinOptions& options, JoinPlan& plan) {
    for (const char* program : {"ffmpeg", "ffprobe"})
        if (findOnPath(program).empty())
            return std::string("--join needs ") + program + " on the PATH, and none was found";
    const fs::path output = resolved(options.output);
    std::vector<ReadSegment> read;
    for (const std::string& shown : options.segments) {
        // Checked ahead of the absolute path, which would hold the same break, so that the message
        // blames the name and not the folder.
        if (shown.find_first_of("\n\r") != std::string::npos)
            return "segment " + quotedArgument(shown) +
                   " has a line break in its name, which a concat list cannot hold";
        // The list names each segment by its absolute path, which the current folder may break.
        if (fs::absolute(shown).string().find_first_of("\n\r") != std::string::npos)
            return "segment " + quotedArgument(shown) +
                   " has a line break in its absolute path (in the current folder's), which a concat list cannot hold";
        // Both sides are resolved, so "./a.mp4" or a link to the output is caught as well as the
        // same spelling.
        if (resolved(shown) == output) return quotedArgument(shown) + " is both a segment and the output";
        // Keeps the absolute path unresolved: it is the very string checked for line breaks above
        // and the one the list will name.
        ReadSegment segment{shown, fs::absolute(shown).string(), {}};
        const std::string problem = readSegment(segment);
        if (!problem.empty()) return problem;
        read.push_back(segment);
    }
    plan.output = options.output;
    plan.quiet = options.quiet;
    return orderSegments(read, plan);
}

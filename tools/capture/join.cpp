/*
 * Joins the segments of one capture into a single MP4, copying their pictures and making the
 * soundtrack anew for the whole length. Parsing collects the file names, planJoin probes and
 * orders the segments without writing anything, and runJoin does the work from the resulting
 * JoinPlan. The steps that can fail return a message, empty for success, and the first problem
 * ends the join. Output goes to a partial name and is published only after ffmpeg succeeds.
 */
#include "join.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "capture_run.h"
#include "child_process.h"
#include "mp4_command.h"
#include "outputs.h"
#include "show_session.h"
#include "stop_signals.h"

namespace {

namespace fs = std::filesystem;

// A missing-segments message names this many and counts the rest.
constexpr std::size_t missingNamed = 5;
// The join draws no picture: a small surface holds the context for the sound precompute.
constexpr int soundOnlySide = 64;
constexpr long long microsecondsPerSecond = 1000000;

struct ReadSegment {
    std::string shown;  // as given on the command line
    std::string absolute;
    SegmentRecord record;
};

// Handles the argument at i and moves i onto the value when the option takes one, so the caller's
// loop steps past both. Returns the problem, or empty.
std::string joinArgument(int argc, const char* const* argv, int& i, CaptureOptions& options) {
    const std::string word = argv[i];
    if (word == "--quiet") {
        options.quiet = true;
        return {};
    }
    if (word == "--join") {
        if (!options.joinPath.empty()) return "--join is given twice";
        if (i + 1 >= argc || argv[i + 1][0] == '\0') return "--join needs a value";
        options.joinPath = argv[++i];
        return {};
    }
    // A lone "-" is not treated as an option; it goes on as a file name.
    if (word.size() > 1 && word[0] == '-')
        return "--join takes only the segment files and --quiet, got " + quotedArgument(word);
    if (word.empty()) return "--join needs segment files, got an empty name";
    options.joinSegments.push_back(word);
    return {};
}

// Gives different spellings of one path, symbolic links included, the same form for comparison.
// The weak variant is needed because the output may not exist yet.
fs::path resolved(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path) : canonical;
}

std::string cannotRead(const std::string& shown, int error) {
    return "cannot read segment " + quotedArgument(shown) + ": " + std::strerror(error);
}

// The value of `key=` on a line of ffprobe's output, or empty.
std::string probedValue(const std::string& probed, const std::string& key) {
    const std::string start = key + "=";
    std::size_t line = 0;
    while (line < probed.size()) {
        std::size_t end = probed.find('\n', line);
        if (end == std::string::npos) end = probed.size();
        // Compares only at the start of a line, so a key that appears inside another value does
        // not match. From "nb_read_packets=300" the key nb_read_packets gives "300".
        if (probed.compare(line, start.size(), start) == 0)
            return probed.substr(line + start.size(), end - line - start.size());
        line = end + 1;
    }
    return {};
}

std::string readSegment(ReadSegment& segment) {
    struct stat status {};
    // These checks come before ffprobe so that a missing, unreadable or non-regular file gets its
    // own message, not the general one about MP4s.
    if (stat(segment.absolute.c_str(), &status) != 0) return cannotRead(segment.shown, errno);
    if (!S_ISREG(status.st_mode)) return "segment " + quotedArgument(segment.shown) + " is not a file";
    if (access(segment.absolute.c_str(), R_OK) != 0) return cannotRead(segment.shown, errno);
    // Asks for two things in one run: the comment tag, which holds the segment's record, and the
    // number of video packets, counted without decoding them.
    const std::optional<std::string> probed =
        runForOutput({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-count_packets", "-show_entries",
                      "stream=nb_read_packets:format_tags=comment", "-of", "default=noprint_wrappers=1",
                      ffmpegFile(segment.absolute)});
    if (!probed) return quotedArgument(segment.shown) + " is not an MP4 that ffprobe can read";
    const std::optional<SegmentRecord> record = readSegmentDescription(probedValue(*probed, "TAG:comment"));
    if (!record) return quotedArgument(segment.shown) + " is not a segment written by drift-capture --segment";
    segment.record = *record;
    const std::string frames = probedValue(*probed, "nb_read_packets");
    // The record tells how many frames the segment should have, the packet count how many the file
    // holds. A record of 300 frames with 299 packets is refused as incomplete. The numbers are
    // compared as text, so a missing count also fails.
    if (frames != std::to_string(record->span.count))
        return quotedArgument(segment.shown) + " is incomplete: segment " + std::to_string(record->segment.index) +
               "/" + std::to_string(record->segment.count) + " has " + std::to_string(record->span.count) +
               " frames, the file " + (frames.empty() ? "0" : frames);
    return {};
}

std::string missingSegments(const std::map<long, const ReadSegment*>& byIndex, long count) {
    std::string named;
    std::size_t missing = 0;
    // With 10 segments of which only 1 and 2 were given, this names 3/10 to 7/10 and adds "and 3
    // more".
    for (long index = 1; index <= count; ++index) {
        if (byIndex.count(index)) continue;
        if (++missing <= missingNamed)
            named += (named.empty() ? "" : ", ") + std::to_string(index) + "/" + std::to_string(count);
    }
    if (missing > missingNamed) named += " and " + std::to_string(missing - missingNamed) + " more";
    return "the segments are incomplete: " + named + " missing";
}

// Every segment of one split, each once, in the order of their numbers.
std::string orderSegments(const std::vector<ReadSegment>& read, JoinPlan& plan) {
    // `read` must not be empty; parseJoinOptions refuses a command line without segments. The map
    // points into `read`, which is not changed here.
    const ReadSegment& first = read.front();
    std::map<long, const ReadSegment*> byIndex;
    for (const ReadSegment& segment : read) {
        if (!sameCapture(segment.record, first.record))
            return quotedArgument(segment.shown) + " is a segment of another capture than " +
                   quotedArgument(first.shown);
        // When the number is already taken, emplace leaves the map alone and returns the earlier
        // entry, so the message can name both files.
        const auto [taken, added] = byIndex.emplace(segment.record.segment.index, &segment);
        if (!added)
            return "segment " + std::to_string(segment.record.segment.index) + "/" +
                   std::to_string(segment.record.segment.count) +
                   " is given twice: " + quotedArgument(taken->second->shown) + " and " + quotedArgument(segment.shown);
    }
    const long count = first.record.segment.count;
    // Every index lies between 1 and the shared count and none repeats, so an equal size proves
    // that no segment is missing.
    if (static_cast<long>(byIndex.size()) != count) return missingSegments(byIndex, count);
    // The map goes through its keys in ascending order, so the files may be given in any order on
    // the command line.
    for (const auto& [index, segment] : byIndex) plan.segments.push_back({segment->absolute, segment->record.span});
    plan.capture = first.record;
    // The plan describes the whole capture: segment 1/1, with a span over all its frames.
    plan.capture.segment = Segment{};
    plan.capture.span = {0, first.record.totalFrames};
    return {};
}

// A path in single quotes as the concat list reads it: a quote inside becomes '\''.
std::string concatQuoted(const std::string& path) {
    std::string quotedPath = "'";
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and the quoting reopened: it's.mp4 becomes 'it'\''s.mp4'.
    for (const char c : path) quotedPath += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quotedPath + "'";
}

// The time of a frame in whole microseconds, the concat demuxer's unit, rounded to the nearest.
long long frameMicroseconds(long frame, int fps) {
    // Adding half the divisor makes the integer division round to the nearest. At 30 fps frame 1
    // is at 33333 and frame 2 at 66667. The product is formed in long long so that it has room
    // where long is 32 bits.
    return (static_cast<long long>(frame) * microsecondsPerSecond + fps / 2) / fps;
}

std::string seconds(long long microseconds) {
    char text[32];
    // The fraction is padded to six digits, since 33333 microseconds must read 0.033333 and not
    // 0.33333. Expects a value that is not negative.
    std::snprintf(text, sizeof text, "%lld.%06lld", microseconds / microsecondsPerSecond,
                  microseconds % microsecondsPerSecond);
    return text;
}

// Each segment's duration is given, not read from its MP4, whose header keeps it in whole
// milliseconds: every segment starts at its first frame's time rounded to the microsecond, so no
// seam adds a gap and no rounding adds up.
bool writeConcatList(const std::string& list, const std::vector<JoinedSegment>& segments, int fps) {
    std::ofstream file(list, std::ios::binary | std::ios::trunc);
    file << "ffconcat version 1.0\n";
    for (const JoinedSegment& segment : segments) {
        const long long start = frameMicroseconds(segment.span.first, fps);
        // The end is the next segment's start, computed the same way, so the durations add up
        // exactly. Spans {0, 4}, {4, 3} and {7, 3} at 30 fps last 133333, 100000 and 100000
        // microseconds, together 333333, the rounded time of frame 10.
        const long long end = frameMicroseconds(segment.span.first + segment.span.count, fps);
        file << "file " << concatQuoted(segment.path) << "\nduration " << seconds(end - start) << "\n";
    }
    // Closing flushes the stream, so a write that fails only now still shows in the state returned
    // below.
    file.close();
    return static_cast<bool>(file);
}

// The concat list names absolute paths only, escaped, so reading it with -safe 0 opens exactly
// the segments given. The joined MP4 keeps no segment's record, so it cannot pass for a segment.
std::vector<std::string> joinArguments(const JoinPlan& plan, const std::string& wave, const std::string& list) {
    // The cast keeps the fraction: 10 frames at 30 fps last a third of a second, where integer
    // division would give 0.
    const double duration = static_cast<double>(plan.capture.totalFrames) / plan.capture.fps;
    std::vector<std::string> arguments = encoderStart();
    // The list has to stay the first input, because "0:v:0" below takes the pictures from input 0.
    appendArguments(arguments, {"-f", "concat", "-safe", "0", "-i", ffmpegFile(list)});
    appendArguments(arguments, soundtrackInput(wave));
    appendArguments(arguments, {"-map", "0:v:0", "-c:v", "copy", "-map_metadata", "-1"});
    appendArguments(arguments, soundtrackEncoding(duration));
    appendArguments(arguments, mp4Output(partialName(plan.output)));
    return arguments;
}

int failure(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "drift-capture: %s\n", what.c_str());
    return 1;
}

// Turns the noted signal into a message and an exit code. The message says nothing was written, so
// a partial output must be discarded before this is called.
int stopped(const char* when) {
    const int signal = stopSignal();
    std::fflush(stdout);
    std::fprintf(stderr, "drift-capture: stopped by %s %s; nothing written\n", stopSignalName(signal), when);
    return stopExitCode(signal);
}

// Files that live only while the join runs.
class Scratch {
public:
    explicit Scratch(std::vector<std::string> paths) : paths(std::move(paths)) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // Runs on every return from runJoin. A path that was never created makes unlink fail, which is
    // ignored.
    ~Scratch() {
        for (const std::string& path : paths) unlink(path.c_str());
    }

private:
    std::vector<std::string> paths;
};

}  // namespace

// Matches the whole argument, wherever it stands after the program name.
bool mentionsJoin(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--join") == 0) return true;
    return false;
}

// Keeps the first error, since the loop stops there. It does not check that --join was given, so
// mentionsJoin has to be true for these arguments.
ParsedOptions parseJoinOptions(int argc, const char* const* argv) {
    ParsedOptions parsed;
    for (int i = 1; i < argc && parsed.error.empty(); ++i) parsed.error = joinArgument(argc, argv, i, parsed.options);
    if (parsed.error.empty() && parsed.options.joinSegments.empty())
        parsed.error = "--join needs the segment files after the output";
    return parsed;
}

std::string planJoin(const CaptureOptions& options, JoinPlan& plan) {
    // Both programs are looked up first, so that a missing one is named before any segment is
    // probed.
    for (const char* program : {"ffmpeg", "ffprobe"})
        if (findOnPath(program).empty())
            return std::string("--join needs ") + program + " on the PATH, and none was found";
    const fs::path output = resolved(options.joinPath);
    std::vector<ReadSegment> read;
    for (const std::string& shown : options.joinSegments) {
        if (shown.find_first_of("\n\r") != std::string::npos)
            return "segment " + quotedArgument(shown) +
                   " has a line break in its name, which a concat list cannot hold";
        // Compared in resolved form, because writing the output over one of its own segments would
        // destroy that segment.
        if (resolved(shown) == output) return quotedArgument(shown) + " is both a segment and the output";
        // The name as given serves the messages, the absolute one ffprobe and the concat list.
        // readSegment fills in the record.
        ReadSegment segment{shown, fs::absolute(shown).string(), {}};
        const std::string problem = readSegment(segment);
        if (!problem.empty()) return problem;
        read.push_back(segment);
    }
    plan.output = options.joinPath;
    plan.quiet = options.quiet;
    return orderSegments(read, plan);
}

int runJoin(const JoinPlan& plan) {
    // Comes before the show starts, whose precompute prints to standard output.
    if (plan.quiet) silenceStandardOutput();
    catchStopSignals();
    // Deferred straight away: a handler that ended the process would skip the Scratch destructor
    // and leave files behind. From here a stop is noticed only where the code asks for it.
    deferStopSignals();
    startOffscreenShow({soundOnlySide, soundOnlySide, plan.capture.audioLength, false});
    if (stopSignal()) return stopped("before joining");
    const std::string wave = scratchName(plan.output, ".wav");
    const std::string list = scratchName(plan.output, ".concat");
    // Set up before either file is written, so that a failure halfway removes whatever exists.
    const Scratch scratch({wave, list});
    const std::string notWritten =
        writeVideoSoundtrack(wave, plan.capture.from, plan.capture.totalFrames, plan.capture.fps);
    if (!notWritten.empty())
        return failure("cannot write the soundtrack for ffmpeg " + quotedArgument(wave) + ": " + notWritten);
    if (!writeConcatList(list, plan.segments, plan.capture.fps)) return failure(cannotWrite(list, errno));
    // The callback lets a stop signal end the wait for ffmpeg, which is reported as
    // RunEnd::Stopped.
    const RunEnd joined = runToCompletion(joinArguments(plan, wave, list), [] { return stopSignal() != 0; });
    // Covers both a stop and a failure, and comes before either is reported.
    if (joined != RunEnd::Succeeded) discardPartial(plan.output);
    if (joined == RunEnd::Stopped) return stopped("while joining");
    if (joined == RunEnd::Failed)
        return failure("ffmpeg could not join the segments into " + quotedArgument(plan.output));
    if (!publishPartial(plan.output)) return failure(cannotWrite(plan.output, errno));
    if (!plan.quiet) std::fprintf(stderr, "drift-capture: wrote %s\n", fs::absolute(plan.output).c_str());
    return 0;
}

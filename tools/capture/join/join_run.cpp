#include "join/join_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "common/output_file.h"
#include "common/outputs.h"
#include "common/report.h"
#include "common/stop_signals.h"
#include "lib/child_process.h"
#include "media/mp4_command.h"
#include "media/mp4_index.h"
#include "media/video_probe.h"
#include "offscreen/show_session.h"

namespace {

// The join draws no picture: a small surface holds the context for the sound precompute.
constexpr int soundOnlySide = 64;
constexpr long long microsecondsPerSecond = 1000000;

// A path in single quotes as the concat list reads it: a quote inside becomes '\''.
std::string concatQuoted(const std::string& path) {
    std::string quotedPath = "'";
    for (const char c : path) quotedPath += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quotedPath + "'";
}

// The time of a frame in whole microseconds, the concat demuxer's unit, rounded to the nearest.
long long frameMicroseconds(long frame, int fps) {
    return (static_cast<long long>(frame) * microsecondsPerSecond + fps / 2) / fps;
}

std::string seconds(long long microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", microseconds / microsecondsPerSecond,
                  microseconds % microsecondsPerSecond);
    return text;
}

// Each segment's duration is given, not read from its MP4, whose header keeps it in whole
// milliseconds: every segment starts at its first frame's time rounded to the microsecond, so no
// seam adds a gap and no rounding adds up.
std::string concatList(const std::vector<JoinedSegment>& segments, int fps) {
    std::string list = "ffconcat version 1.0\n";
    for (const JoinedSegment& segment : segments) {
        const long long start = frameMicroseconds(segment.span.first, fps);
        const long long end = frameMicroseconds(segment.span.first + segment.span.count, fps);
        list += "file " + concatQuoted(segment.path) + "\nduration " + seconds(end - start) + "\n";
    }
    return list;
}

// The list is a scratch file of the join's own, created new; the system's reason when it fails.
std::string writeConcatList(const std::string& path, const std::vector<JoinedSegment>& segments, int fps) {
    const std::string list = concatList(segments, fps);
    OutputFile file(path, OutputPlace::Scratch);
    std::string reason = file.open();
    if (reason.empty()) reason = file.write(list.data(), list.size());
    return reason.empty() ? file.publish() : reason;
}



// The concat list names absolute paths only, escaped, so reading it with -safe 0 opens exactly
// the segments given. The joined MP4 keeps no segment's record, so it cannot pass for a segment.
std::vector<std::string> joinArguments(const JoinPlan& plan, const std::string& wave, const std::string& list) {
    const double duration = static_cast<double>(plan.capture.totalFrames) / plan.capture.fps;
    std::vector<std::string> arguments = encoderStart();
    appendArguments(arguments, {"-f", "concat", "-safe", "0", "-i", ffmpegFile(list)});
    appendArguments(arguments, soundtrackInput(wave));
    appendArguments(arguments, {"-map", "0:v:0", "-c:v", "copy", "-map_metadata", "-1"});
    appendArguments(arguments, soundtrackEncoding(duration));
    appendArguments(arguments, mp4Output(partialName(plan.output)));
    return arguments;
}

// Why the joined MP4 is not whole, or empty: ffmpeg may end well and still have written no index
// (a full disk while it writes the trailer) or fewer pictures than the segments hold (a segment
// damaged inside its pictures). A device or FIFO cannot be read back.
std::string joinedProblem(const JoinPlan& plan) {
    if (writtenInPlace(plan.output)) return {};
    const std::string joined = partialName(plan.output);
    if (!holdsIndex(joined)) return "ffmpeg ended well but the MP4 has no index";
    const std::optional<ProbedVideo> video = probeVideo(joined);
    const long packets = video ? video->packets : 0;
    if (packets != plan.capture.totalFrames)
        return "the MP4 holds " + std::to_string(packets) + (packets == 1 ? " frame" : " frames") + ", the segments " +
               std::to_string(plan.capture.totalFrames);
    return {};
}

int stopped(const char* when) {
    const int signal = stopSignal();
    reportLine(std::string("stopped by ") + stopSignalName(signal) + " " + when + "; nothing written");
    return stopExitCode(signal);
}

// Files that live only while the join runs.
class Scratch {
public:
    explicit Scratch(std::vector<std::string> paths) : paths(std::move(paths)) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        for (const std::string& path : paths) unlink(path.c_str());
    }

private:
    std::vector<std::string> paths;
};

}  // namespace

int runJoin(const JoinPlan& plan) {
    if (plan.quiet) silenceStandardOutput();
    catchStopSignals();
    deferStopSignals();
    startOffscreenShow({soundOnlySide, soundOnlySide, plan.capture.audioLength, false});
    if (stopSignal()) return stopped("before joining");
    const std::string wave = scratchName(plan.output, soundtrackScratchSuffix);
    const std::string list = scratchName(plan.output, listScratchSuffix);
    const Scratch scratch({wave, list});
    const std::string notWritten =
        writeVideoSoundtrack(wave, plan.capture.from, plan.capture.totalFrames, plan.capture.fps);
    if (!notWritten.empty())
        return failure(cannotWriteSoundtrack(wave, notWritten));
    const std::string listProblem = writeConcatList(list, plan.segments, plan.capture.fps);
    if (!listProblem.empty()) return failure(cannotWrite(list, listProblem));
    const std::string partialProblem = createEmptyPartial(plan.output);
    if (!partialProblem.empty()) return failure(cannotWrite(plan.output, partialProblem));
    const RunEnd joined = runToCompletion(joinArguments(plan, wave, list), [] { return stopSignal() != 0; });
    const std::string notWhole = joined == RunEnd::Succeeded ? joinedProblem(plan) : "";
    if (joined != RunEnd::Succeeded || !notWhole.empty()) discardPartial(plan.output);
    if (joined == RunEnd::Stopped) return stopped("while joining");
    if (joined == RunEnd::Failed)
        return failure("ffmpeg could not join the segments into " + quotedArgument(plan.output));
    if (!notWhole.empty())
        return failure("ffmpeg could not join the segments into " + quotedArgument(plan.output) + ": " + notWhole);
    if (!publishPartial(plan.output)) return failure(cannotWrite(plan.output, errno));
    if (!plan.quiet) reportWritten(plan.output);
    return 0;
}

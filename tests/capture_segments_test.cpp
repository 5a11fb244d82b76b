// One capture split into segments: the split's frame boundaries, the record a segment's MP4
// carries, segments run at once by GNU parallel against one run over the same range, and the
// join of their MP4s.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_options.h"
#include "capture_runs.h"
#include "common/segments.h"
#include "lib/numbers.h"
#include "lib/schedule.h"
#include "program_runs.h"

namespace {

namespace fs = std::filesystem;
using namespace program_runs;

// Compares both fields, since two segments can agree in one of them: in a split of 8 frames into
// 4, all counts are 2 and the starts alone differ.
bool sameSpan(const FrameSpan& a, const FrameSpan& b) {
    return a.first == b.first && a.count == b.count;
}

// Both ends are inclusive, hence the minus one: {3, 3} is shown as "frames 3 to 5". A span of no
// frames would read backwards, as "frames 3 to 2".
std::string shown(const FrameSpan& span) {
    std::ostringstream text;
    text << "frames " << span.first << " to " << span.first + span.count - 1;
    return text.str();
}

// Fixed expectations worked out by hand, next to the general rule that the following test checks.
// 10 frames in 4 segments give 2 each with 2 left over, so the first two take 3. 10800 in 7 give
// 1542 with 6 left over: six segments of 1543 reach frame 9258, and the last takes the remaining
// 1542.
TEST(SegmentSpans, SplitARangeAtTheseFrames) {
    struct Case {
        long frames;
        std::vector<FrameSpan> spans;  // segment 1 first
    };
    const std::vector<Case> cases = {
        {10, {{0, 3}, {3, 3}, {6, 2}, {8, 2}}},
        {8, {{0, 2}, {2, 2}, {4, 2}, {6, 2}}},
        {15, {{0, 4}, {4, 4}, {8, 4}, {12, 3}}},
        {7, {{0, 7}}},
        {3, {{0, 1}, {1, 1}, {2, 1}}},
        {10800, {{0, 1543}, {1543, 1543}, {3086, 1543}, {4629, 1543}, {6172, 1543}, {7715, 1543}, {9258, 1542}}},
    };
    for (const Case& split : cases) {
        // The number of segments is not stated in a case: it is the length of its list, so a span
        // added to or dropped from a row changes the split that is asked for.
        const long count = static_cast<long>(split.spans.size());
        for (long index = 1; index <= count; ++index) {
            const FrameSpan span = segmentSpan(split.frames, {index, count});
            // Segments count from 1 and the list from 0.
            EXPECT_TRUE(sameSpan(span, split.spans[index - 1]))
                << split.frames << " frames, segment " << index << "/" << count << ": " << shown(span);
        }
    }
}

// Walks through all splits of 1 to 64 frames into 1 up to as many segments as there are frames, so
// no segment may be empty. The loop carries the end and the length of the segment before, and the
// assertions stop at the first bad split instead of reporting its later segments as well.
TEST(SegmentSpans, EverySplitTilesTheRangeWithTheLongerPartsFirst) {
    for (long frames = 1; frames <= 64; ++frames) {
        for (long count = 1; count <= frames; ++count) {
            long next = 0;
            // Starts at the whole range's length, which no segment can exceed, so the first one
            // passes the check against its predecessor.
            long previousLength = frames;
            for (long index = 1; index <= count; ++index) {
                const FrameSpan span = segmentSpan(frames, {index, count});
                const std::string where = std::to_string(frames) + " frames, segment " + std::to_string(index) + "/" +
                                          std::to_string(count) + ": " + shown(span);
                ASSERT_EQ(span.first, next) << where << " does not start where the one before ends";
                // When the split is even, the longer length would be wrong but still pass here.
                // The sum catches it: for 8 frames in 4 segments, one part of 3 beside parts of at
                // least 2 makes 9 or more, and the check after the loop fails.
                ASSERT_TRUE(span.count == frames / count || span.count == frames / count + 1) << where;
                ASSERT_LE(span.count, previousLength) << where << " is longer than the one before";
                next = span.first + span.count;
                previousLength = span.count;
            }
            // Without this check, a split that loses frames at the end of the range would pass, as
            // the start of a segment is compared with the one before it alone.
            ASSERT_EQ(next, frames) << frames << " frames in " << count << " segments";
        }
    }
}

// Runs a command line through the real option parser, with the program's name in front as argv[0].
// A parse error is an EXPECT because GoogleTest's ASSERT macros need a function that returns void;
// after one, the caller goes on with whatever options the parser left.
CaptureOptions parsed(const std::string& line) {
    std::vector<std::string> arguments = words("drift-capture " + line);
    std::vector<const char*> argv;
    // The pointers borrow from the strings in `arguments`, so that vector must be complete before
    // this loop and stay unchanged until the parser has returned.
    for (const std::string& word : arguments) argv.push_back(word.c_str());
    const ParsedCapture result = parseCaptureOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(result.error, "") << line;
    return result.options;
}

// Frame times are compared as exact doubles, with no tolerance. A segment that added up its times
// from its own start could differ in the last bits from the whole range's times, and its pictures
// could then differ from those of a single run.
TEST(SegmentFrameTimes, AreTheWholeRangesTimesOfTheSegmentsFrames) {
    for (const std::string range :
         {"--from 0 --to 180 --fps 60", "--from 7.3 --to 19.1 --fps 24", "--from 0.1 --to 0.2 --fps 1000"}) {
        const std::vector<double> whole = frameTimes(parsed("--frames f " + range));
        // A count of 1 checks that "--segment 1/1" changes nothing. 3 and 7 do not divide the 100
        // frames of the last range, so segments of unequal length are compared too.
        for (const int count : {1, 3, 7}) {
            std::vector<double> joined;
            for (int index = 1; index <= count; ++index) {
                const CaptureOptions options =
                    parsed("--frames f " + range + " --segment " + std::to_string(index) + "/" + std::to_string(count));
                const std::vector<double> times = frameTimes(options);
                const FrameSpan span = capturedSpan(options);
                // The length is checked first because the comparison below runs over the segment's
                // own times: a list that is too short would match as far as it goes.
                ASSERT_EQ(static_cast<long>(times.size()), span.count) << range;
                ASSERT_TRUE(std::equal(times.begin(), times.end(), whole.begin() + span.first))
                    << range << ", segment " << index << "/" << count << ": not the very same times";
                joined.insert(joined.end(), times.begin(), times.end());
            }
            // Also fails when the whole range has more times than the segments together, which the
            // checks inside the loop do not see.
            EXPECT_EQ(joined, whole) << range << " in " << count << " segments";
        }
    }
}

// Takes one valid record through text and back, then derives the bad texts from that same text by
// a single edit each, apart from the empty one. A refusal can thus be put down to the one value
// that was changed.
TEST(SegmentRecords, ReadBackAsWrittenAndRefuseAnyOtherText) {
    SegmentRecord record;
    record.segment = {3, 7};
    record.totalFrames = 10800;
    record.span = segmentSpan(record.totalFrames, record.segment);
    // The sum is the double 0.30000000000000004, not 0.3, so it survives only if it is written
    // with 17 significant digits. The edits below search for exactly that spelling.
    record.from = 0.1 + 0.2;
    record.fps = 120;
    record.width = 3840;
    record.height = 2160;
    record.audioLength = 134.16;
    const std::string text = describeSegment(record);
    const std::optional<SegmentRecord> read = readSegmentDescription(text);
    // An ASSERT, as the lines below dereference the optional.
    ASSERT_TRUE(read) << text;
    EXPECT_TRUE(sameCapture(*read, record)) << text;
    EXPECT_EQ(read->from, record.from) << "every bit of the start time survives: " << text;
    EXPECT_EQ(read->segment.index, 3);
    EXPECT_TRUE(sameSpan(read->span, record.span)) << text;
    // Ranges at the show's end: the whole show at 60 frames/s, and one frame from 179.99 s.
    for (const auto& [from, total] : {std::pair{0.0, 10800L}, std::pair{179.99, 1L}}) {
        // At 60 frames per second 10800 frames fill the 180 s exactly. The single frame from
        // 179.99 s would last until about 180.007 s and must still be accepted, so a check on a
        // range's end may not demand that its last frame is over by then.
        SegmentRecord edge = record;
        edge.segment = {1, 1};
        edge.from = from;
        edge.fps = 60;
        edge.totalFrames = total;
        edge.span = {0, total};
        EXPECT_TRUE(readSegmentDescription(describeSegment(edge))) << describeSegment(edge);
    }

    // Changes the first occurrence of the word. If the word is not in the text, find() gives npos
    // and replace() throws, so a changed spelling in the record fails the test instead of leaving
    // the text valid or a case untested.
    const auto replaced = [&](const std::string& word, const std::string& by) {
        std::string changed = text;
        changed.replace(changed.find(word), word.size(), by);
        return changed;
    };
    // Some edits are wrong only in combination with the other fields. Segment 3/7 of 10800 frames
    // starts at 3086 with 1543 frames, so 3085 or 1542 contradict the split. 10800 frames at 120
    // per second last 90 s, so a start at 100 s would run to 190 s, past the show's 180 s. A total
    // of 5 frames cannot fill 7 segments.
    for (const std::string& bad :
         {std::string(), replaced("drift-capture-segment", "other-segment"), replaced("segment=3/7", "segment=8/7"),
          replaced("segment=3/7", "segment=0/7"), replaced("first=3086", "first=3085"),
          replaced("frames=1543", "frames=1542"), replaced("fps=120", "fps=0"),
          replaced("size=3840x2160", "size=3840x0"), replaced("size=3840x2160", "size=3840"),
          replaced(" from=", " start="), replaced(" fps=120", ""), replaced("from=0.30000000000000004", "from=nan"),
          replaced("from=0.30000000000000004", "from=inf"), text + " fps=120", text + " extra=1", text + " stray",
          replaced("total=10800", "total=5"),
          // Values that the capture's options never give: music and start outside the show, and a
          // range that runs past its end.
          replaced("audio-length=134.16", "audio-length=-5"), replaced("audio-length=134.16", "audio-length=1e300"),
          replaced("audio-length=134.16", "audio-length=180.5"), replaced("from=0.30000000000000004", "from=-1e300"),
          replaced("from=0.30000000000000004", "from=500"), replaced("from=0.30000000000000004", "from=180"),
          replaced("from=0.30000000000000004", "from=100"), replaced("fps=120", "fps=1001")}) {
        EXPECT_FALSE(readSegmentDescription(bad)) << bad;
    }
}

// Several segments share one frame folder, so files of the other segments are to be expected
// there. At 10 frames per second, 0.4 s are 4 frames: segment 2/2 finds frames 0 and 1 of its
// neighbour and must not report them.
TEST(SegmentFolders, ASegmentCountsOnlyFramesBeyondTheWholeRangeAsLeftByAnEarlierRun) {
    const fs::path dir = freshDirectory("shared_frames");
    const fs::path logs = freshDirectory("shared_frames_logs");
    // Both the end of the range and the segment vary, while the folder stays the same between
    // runs: the files of earlier runs are what the test is about.
    const auto capture = [&](const std::string& to, const std::string& segment) {
        return runCapture({"--frames", dir.string(), "--from", "0", "--to", to, "--fps", "10", "--size", "8x8",
                           "--audio-length", "0", "--quiet", "--segment", segment},
                          logs);
    };
    // Run one after the other, so that the second segment surely finds the first one's files in
    // the folder.
    for (const std::string segment : {"1/2", "2/2"}) {
        const Finished run = capture("0.4", segment);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << "segment " << segment << " of four frames";
    }
    EXPECT_EQ(filesUnder(dir).size(), 4u);
    // Now the range has 2 frames, of which segment 2/2 draws frame 1. Frames 2 and 3 of the longer
    // capture are left over, which makes the 2 files of the message; measured against the
    // segment's own single frame, the figures would be different.
    const Finished shorter = capture("0.2", "2/2");
    EXPECT_EQ(shorter.exitCode, 0) << shorter.err;
    EXPECT_NE(shorter.err.find("holds 2 frame files beyond this capture's 2 frames"), std::string::npos)
        << shorter.err;
}

// The concat list names each segment by its absolute path: a current folder whose path holds a
// line break is refused before any work, as a segment's name with one is.
TEST(JoinPaths, AFolderWithALineBreakInItsAbsolutePathIsRefused) {
    const fs::path folder = freshDirectory("line\nbreak");
    // "env -C" changes the current folder before it starts the program. Both names on the command
    // line are relative and harmless, so the line break can come from the current folder alone.
    const Finished run = runProgram({"env", "-C", folder.string(), capturePath, "--join", "out.mp4", "part-1.mp4"},
                                    freshDirectory("line_break_logs"));
    // No part-1.mp4 exists in the folder, so this exact message also shows that the path is judged
    // before the segment is looked for.
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err, "drift-capture: segment 'part-1.mp4' has a line break in its absolute path (in the current "
                       "folder's), which a concat list cannot hold\n");
    EXPECT_TRUE(fs::is_empty(folder));
}

// tools/slurm-parts.sh run as a Slurm task runs it, with a stand-in drift-capture that prints its
// --segment: the part count is the capture's, so a re-run of some tasks draws the same parts.
TEST(SlurmPartsScript, TakesThePartCountFromTheWholeArrayOrDriftPartsAndRefusesAReRunWithoutIt) {
    const fs::path build = freshDirectory("slurm_script_build");
    // The script shifts through its arguments and prints the one after --segment. The stream is a
    // temporary that is closed at the end of the statement: on Linux a file still open for writing
    // cannot be executed.
    std::ofstream(build / "drift-capture") << "#!/bin/sh\nwhile [ $# -gt 0 ]; do\n"
                                               "  [ \"$1\" = --segment ] && echo \"$2\"\n  shift\ndone\n";
    fs::permissions(build / "drift-capture", fs::perms::owner_all);
    struct Case {
        std::string label;
        // An empty `parts` means that DRIFT_PARTS is not passed at all, not that it is passed
        // empty.
        std::string task, min, max, count, parts;  // the SLURM_ARRAY_TASK_* variables and DRIFT_PARTS
        int exitCode;
        std::string segment;  // what the task captures
    };
    // An array counts as whole when it starts at 1 and its highest task equals its task count.
    // "2-4" fails on the start; "1,3" and "1-3:2" fail because the highest is 3 with 2 tasks, and
    // they look the same to the script. A given DRIFT_PARTS wins even over a whole array: task 2
    // of 1-3 with 6 parts draws 2/6.
    const std::vector<Case> cases = {
        {"task 3 of the whole array 1-4", "3", "1", "4", "4", "", 0, "3/4\n"},
        {"the one task of --array=1", "1", "1", "1", "1", "", 0, "1/1\n"},
        {"task 3 of a re-run of 2-4 with DRIFT_PARTS", "3", "2", "4", "3", "4", 0, "3/4\n"},
        {"task 2 of a re-run of 2,5 with DRIFT_PARTS", "2", "2", "5", "2", "5", 0, "2/5\n"},
        {"DRIFT_PARTS over a whole array", "2", "1", "3", "3", "6", 0, "2/6\n"},
        {"task 3 of a re-run of 2-4", "3", "2", "4", "3", "", 2, ""},
        {"task 1 of a re-run of 1,3", "1", "1", "3", "2", "", 2, ""},
        {"task 1 of a re-run of 1-3:2", "1", "1", "3", "2", "", 2, ""},
    };
    const fs::path logs = freshDirectory("slurm_script_logs");
    for (const Case& task : cases) {
        // env sets the variables for the script alone, so nothing of one case stays in the test's
        // own environment for the next. Its assignments have to stand before the command, which is
        // why DRIFT_PARTS is added ahead of the shell.
        std::vector<std::string> command = {"env",
                                            "DRIFT_BUILD=" + build.string(),
                                            "DRIFT_SHARED=" + freshDirectory("slurm_script_shared").string(),
                                            "SLURM_ARRAY_TASK_ID=" + task.task,
                                            "SLURM_ARRAY_TASK_MIN=" + task.min,
                                            "SLURM_ARRAY_TASK_MAX=" + task.max,
                                            "SLURM_ARRAY_TASK_COUNT=" + task.count,
                                            "SLURM_CPUS_PER_TASK=1"};
        if (!task.parts.empty()) command.push_back("DRIFT_PARTS=" + task.parts);
        command.insert(command.end(), {"/bin/sh", std::string(DRIFT_SOURCE_DIR) + "/tools/slurm-parts.sh"});
        const Finished run = runProgram(command, logs);
        EXPECT_EQ(run.exitCode, task.exitCode) << task.label << "\n" << run.err;
        EXPECT_EQ(run.out, task.segment) << task.label;
        if (task.exitCode != 0) {
            EXPECT_EQ(run.err, "slurm-parts.sh: tasks " + task.min + " to " + task.max +
                                   " are not a whole array from 1: set DRIFT_PARTS to the capture's part count\n")
                << task.label;
        }
    }
}

// One range captured twice: once in four segments that GNU parallel runs at the same time, and
// once whole. It crosses the end of a schedule row (text card 3's), its pictures follow the level
// meter (the music reaches past it), its 15 frames do not split evenly, and at 30 frames per
// second no segment lasts a whole number of milliseconds, as MP4 headers keep durations.
std::vector<std::string> rangeAcrossARowsEnd() {
    // The row is looked up in the schedule instead of its end being written down as a number, so
    // the range follows the row if the schedule moves it.
    const Schedule& schedule = builtInSchedule();
    const double end = schedule.row(schedule.rowShowing("text card 3")).end;
    return {"--from", exactDecimal(end - 0.4), "--to", exactDecimal(end + 0.1), "--fps", "30", "--size", "64x36",
            "--audio-length", exactDecimal(end + 3.0), "--quiet"};
}
// Filled before main() runs, so builtInSchedule() has to work that early. The definition must stay
// below the function's constants and above the fixture that uses it.
const std::vector<std::string> range = rangeAcrossARowsEnd();
// From 0.4 s before the row's end to 0.1 s after it is 0.5 s, at 30 frames per second 15 frames.
// This has to be changed together with the range above.
constexpr long rangeFrames = 15;
// 15 frames in 4 segments are 4, 4, 4 and 3.
constexpr int segmentCount = 4;

// The two captures are made once, in SetUpTestSuite, and shared by the tests through static
// members. The tests may add files to the folder but must leave the segments and the whole run's
// files as they are; one that needs a damaged or renamed segment works on a copy.
class SegmentedCapture : public testing::Test {
protected:
    // Stays empty when a needed program is not installed, which is how SetUp knows that it has to
    // skip.
    static inline fs::path dir;
    static inline Finished segmentsRun;
    static inline Finished wholeRun;

    static void SetUpTestSuite() {
        if (!onPath("parallel") || !onPath("ffmpeg") || !onPath("ffprobe")) return;
        dir = freshDirectory("segmented");
        // parallel puts the segment's number in place of {}. -j asks for as many jobs as there are
        // segments, whatever the number of cores, so that they do run at once; "now,fail=1" ends
        // the others when one fails; -q keeps the shell from interpreting characters in the paths.
        // All four write their PNG files into the same folder.
        std::vector<std::string> segments = {"parallel",  "--will-cite",
                                             "--halt",    "now,fail=1",
                                             "-j",        std::to_string(segmentCount),
                                             "-q",        capturePath,
                                             "--frames",  (dir / "segment_frames").string(),
                                             "--video",   (dir / "segment-{}.mp4").string(),
                                             "--segment", "{}/" + std::to_string(segmentCount)};
        segments.insert(segments.end(), range.begin(), range.end());
        // What follows ":::" are the values for {}, so the range's options must already be in the
        // command by here.
        segments.push_back(":::");
        for (int index = 1; index <= segmentCount; ++index) segments.push_back(std::to_string(index));
        segmentsRun = runProgram(segments, freshDirectory("segments_logs"));

        // The reference run gets the same range without --segment, and a frame folder of its own
        // so that neither run can stand in for the other's files.
        std::vector<std::string> whole = {"--frames", (dir / "whole_frames").string(), "--video",
                                          (dir / "whole.mp4").string()};
        whole.insert(whole.end(), range.begin(), range.end());
        wholeRun = runCapture(whole, freshDirectory("whole_logs"));
    }

    // The results of the shared runs are judged here, before each test: a failed ASSERT or a skip
    // in SetUp keeps the test body from running on files that may not exist.
    void SetUp() override {
        if (dir.empty()) GTEST_SKIP() << "GNU parallel, ffmpeg and ffprobe are not all installed";
        ASSERT_EQ(segmentsRun.exitCode, 0) << segmentsRun.err;
        ASSERT_EQ(wholeRun.exitCode, 0) << wholeRun.err;
    }

    static fs::path segment(int index) { return dir / ("segment-" + std::to_string(index) + ".mp4"); }

    // Hands back the result without judging it, as some callers expect a refusal. The parts go on
    // the command line in the caller's order.
    static Finished join(const fs::path& output, const std::vector<fs::path>& parts) {
        std::vector<std::string> arguments = {"--join", output.string(), "--quiet"};
        for (const fs::path& part : parts) arguments.push_back(part.string());
        return runCapture(arguments, freshDirectory("join_logs"));
    }

    // -count_frames makes ffprobe decode the streams and report nb_read_frames, the number of
    // frames it got, instead of trusting the header. The output has one line per stream or format,
    // with the fields in ffprobe's order and not in that of `entries`, so expected texts must
    // follow ffprobe's.
    static std::string probe(const fs::path& video, const std::string& entries) {
        return runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries", entries, "-of", "compact",
                           video.string()},
                          freshDirectory("probe_logs"))
            .out;
    }

    // The MD5 of every decoded picture, one per line.
    static std::string pictureDigests(const fs::path& video) {
        // framemd5 writes header lines that start with '#', then a line per picture with its
        // timestamps, size and, after the last comma, its hash. Only the hash is kept: the same
        // picture has another timestamp in a segment than in the joined MP4.
        const std::string digests =
            runProgram({"ffmpeg", "-v", "error", "-i", video.string(), "-map", "0:v", "-f", "framemd5", "-"},
                       freshDirectory("digest_logs"))
                .out;
        std::string kept;
        std::istringstream lines(digests);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') kept += line.substr(line.rfind(',') + 1) + "\n";
        return kept;
    }

    // One digest over the whole decoded sound. For a file without an audio stream ffmpeg fails and
    // the text is empty, so two silent files would compare equal; the join's test therefore checks
    // the number of streams as well.
    static std::string soundDigest(const fs::path& video) {
        return runProgram({"ffmpeg", "-v", "error", "-i", video.string(), "-map", "0:a", "-f", "md5", "-"},
                          freshDirectory("digest_logs"))
            .out;
    }
};

// The names are compared before the contents: segment 2 has to start at frame 4 and not again at
// 0, or the segments would overwrite each other in their shared folder.
TEST_F(SegmentedCapture, FourSegmentsAtOnceGiveTheOneRunsPngFramesByteForByte) {
    const std::set<std::string> files = filesUnder(dir / "whole_frames");
    EXPECT_EQ(files.size(), static_cast<std::size_t>(rangeFrames));
    EXPECT_EQ(filesUnder(dir / "segment_frames"), files) << "the segments' frames keep their numbers in the range";
    for (const std::string& file : files)
        EXPECT_EQ(readText(dir / "segment_frames" / file), readText(dir / "whole_frames" / file)) << file;
    for (int index = 1; index <= segmentCount; ++index) {
        // The comparison is with the entire output, so an audio stream would fail it by adding a
        // second line.
        const std::string streams = probe(segment(index), "stream=codec_type,nb_read_frames");
        const long frames = segmentSpan(rangeFrames, {index, segmentCount}).count;
        EXPECT_EQ(streams, "stream|codec_type=video|nb_read_frames=" + std::to_string(frames) + "\n")
            << "segment " << index << " holds its frames and no sound";
    }
}

TEST_F(SegmentedCapture, JoinedMp4HasTheOneRunsFramesDurationAndSoundtrack) {
    const fs::path joined = dir / "joined.mp4";
    // Given out of order on purpose: the join has to sort by the segment numbers in the records,
    // not by the command line.
    const Finished run = join(joined, {segment(3), segment(1), segment(4), segment(2)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string entries = "stream=codec_type,nb_read_frames,duration,sample_rate,channels:format=duration";
    const std::string streams = probe(joined, entries);
    EXPECT_EQ(streams, probe(dir / "whole.mp4", entries));
    // 15 frames at 30 per second are exactly 0.5 s. Rounding errors of the segments' own durations
    // must not add up here.
    EXPECT_NE(streams.find("stream|codec_type=video|duration=0.500000|nb_read_frames=15\n"), std::string::npos)
        << streams;
    EXPECT_NE(streams.find("format|duration=0.500000\n"), std::string::npos) << streams;
    // Three lines: the video stream, the audio stream and the format.
    EXPECT_EQ(std::count(streams.begin(), streams.end(), '\n'), 3) << "one video, one audio stream: " << streams;

    // Collected in the order 1 to 4, although the join was given another. Equal digests mean that
    // the pictures came through the join unchanged.
    std::string segmentsPictures;
    for (int index = 1; index <= segmentCount; ++index) segmentsPictures += pictureDigests(segment(index));
    EXPECT_EQ(pictureDigests(joined), segmentsPictures) << "the pictures are the segments' own, in order";
    EXPECT_EQ(soundDigest(joined), soundDigest(dir / "whole.mp4")) << "the soundtrack is the one run's";
    // A segment carries its record in the comment tag. If the joined file kept one, it would pass
    // for a segment in a later join.
    EXPECT_EQ(probe(joined, "format_tags=comment"), "format|\n") << "the joined MP4 is no segment itself";
}

// The paths pass through the concat list, which has quoting rules of its own, so a quote or
// backslash copied into it unchanged could end or alter a name.
TEST_F(SegmentedCapture, JoinTakesPathsWithQuotesSpacesAndBackslashes) {
    const fs::path odd = freshDirectory("it's a \\ \"folder\" #1");
    std::vector<fs::path> parts;
    for (int index = 1; index <= segmentCount; ++index) {
        parts.push_back(odd / ("-part " + std::to_string(index) + "'.mp4"));
        // Copies, because the segments under their plain names are needed by the other tests.
        fs::copy_file(segment(index), parts.back());
    }
    const Finished run = join(odd / "joined 'x'.mp4", parts);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(probe(odd / "joined 'x'.mp4", "stream=codec_type,nb_read_frames")
                  .find("stream|codec_type=video|nb_read_frames=15\n"),
              std::string::npos);
    // The 4 parts and the joined MP4 make 5 files; a scratch file left beside the output would be
    // a sixth.
    EXPECT_EQ(filesUnder(odd).size(), parts.size() + 1) << "the soundtrack and the list are gone";
}

// The file and every partial or scratch file named after it.
std::set<std::string> filesNamedAfter(const fs::path& file) {
    // rfind() with position 0 tests for a prefix, so "refused.mp4" also finds a name such as
    // "refused.mp4.tmp". Used where the folder holds other files and cannot be expected to be
    // empty.
    std::set<std::string> found;
    for (const std::string& name : filesUnder(file.parent_path()))
        if (name.rfind(file.filename().string(), 0) == 0) found.insert(name);
    return found;
}

// Every bad set must be refused with exit code 2, one line that names the cause, and no output
// file. The bad files are made first, each with one thing wrong, so that the message can be tied
// to the check that is meant.
TEST_F(SegmentedCapture, JoinRefusesSegmentsThatAreNotAllOfOneCapture) {
    const fs::path other = dir / "other-split.mp4";
    // The same range split in 3: everything but the split agrees with the other segments, so the
    // number of parts has to count as a part of the capture's identity.
    std::vector<std::string> otherSplit = {"--video", other.string(), "--segment", "1/3"};
    otherSplit.insert(otherSplit.end(), range.begin(), range.end());
    ASSERT_EQ(runCapture(otherSplit, freshDirectory("other_logs")).exitCode, 0);
    const fs::path truncated = dir / "truncated.mp4";
    // Keeps the four letters "mdat" and 12 bytes of media data. As the index comes before them,
    // ffprobe can still read the file and its record, and the lack shows only when the pictures
    // are counted.
    const std::string whole = readText(segment(2));
    // The index stays whole; the pictures after it are cut off.
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.find("mdat") + 16);
    const fs::path text = dir / "notes.mp4";
    std::ofstream(text) << "not a video\n";
    // Segment 2 encoded again by plain ffmpeg, which keeps its record.
    const auto reencoded = [&](const std::string& name, const std::vector<std::string>& options) {
        const fs::path part = dir / name;
        std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y", "-i", segment(2).string()};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(part.string());
        EXPECT_EQ(runProgram(command, freshDirectory("reencode_logs")).exitCode, 0) << name;
        return part;
    };
    const fs::path rescaled = reencoded("rescaled.mp4", {"-vf", "scale=32:18"});
    // Stretching the timestamps by 30/25 moves the pictures from steps of 1/30 s to steps of 1/25
    // s. None is dropped at the new rate, so the frame count still agrees and the rate alone is
    // wrong.
    const fs::path slower = reencoded("slower.mp4", {"-vf", "setpts=PTS*30/25", "-r", "25"});
    const fs::path fullChroma = reencoded("full-chroma.mp4", {"-pix_fmt", "yuv444p"});
    const fs::path otherCodec = reencoded("other-codec.mp4", {"-c:v", "mpeg4"});
    const auto withSegment2 = [&](const fs::path& part) {
        return std::vector<fs::path>{segment(1), part, segment(3), segment(4)};
    };
    // Segment 2 with its record edited to values the capture never writes.
    const auto edited = [&](const std::string& name, double from, double audioLength) {
        SegmentRecord record;
        record.segment = {2, segmentCount};
        record.totalFrames = rangeFrames;
        record.span = segmentSpan(rangeFrames, record.segment);
        record.from = from;
        record.fps = 30;
        record.width = 64;
        record.height = 36;
        record.audioLength = audioLength;
        return reencoded(name, {"-c", "copy", "-metadata", "comment=" + describeSegment(record)});
    };
    const fs::path silentMusic = edited("negative-music.mp4", 18.6, -5);
    const fs::path hugeMusic = edited("huge-music.mp4", 18.6, 1e300);
    // These three records also differ from segment 1's, yet the expected message is that the file
    // is no segment, not that it belongs to another capture: a record is validated before it is
    // compared.
    const fs::path pastTheEnd = edited("past-the-end.mp4", 500, 22);

    struct Case {
        std::vector<fs::path> parts;
        std::string says;
    };
    // The PNG and the text file fail differently: ffprobe can read a picture, which then lacks a
    // record, but cannot read the text. The doubled segment 2 is refused although all four numbers
    // are present. The truncated case's text stops before the number of frames found.
    const std::vector<Case> cases = {
        {{segment(1), segment(2), segment(4)}, "the segments are incomplete: 3/4 missing"},
        {{segment(2)}, "the segments are incomplete: 1/4, 3/4, 4/4 missing"},
        {{segment(1), segment(2), segment(2), segment(3), segment(4)},
         "segment 2/4 is given twice: '" + segment(2).string() + "' and '" + segment(2).string() + "'"},
        {{segment(1), other},
         "'" + other.string() + "' is a segment of another capture than '" + segment(1).string() + "'"},
        {{segment(1), dir / "whole.mp4"},
         "'" + (dir / "whole.mp4").string() + "' is not a segment written by drift-capture --segment"},
        {{segment(1), dir / "whole_frames" / "frame-000000.png"},
         "'" + (dir / "whole_frames" / "frame-000000.png").string() +
             "' is not a segment written by drift-capture --segment"},
        {{segment(1), text}, "'" + text.string() + "' is not an MP4 that ffprobe can read"},
        {{segment(1), truncated, segment(3), segment(4)},
         "'" + truncated.string() + "' is incomplete: segment 2/4 has 4 frames, the file "},
        {withSegment2(rescaled), "'" + rescaled.string() +
                                     "' does not hold the pictures its record names: they are 32x18 at 30 frames/s, "
                                     "the record says 64x36 at 30 frames/s"},
        {withSegment2(slower), "'" + slower.string() +
                                   "' does not hold the pictures its record names: they are 64x36 at 25 frames/s, "
                                   "the record says 64x36 at 30 frames/s"},
        {withSegment2(fullChroma), "'" + fullChroma.string() +
                                       "' is not h264 in yuv420p as drift-capture writes it: its pictures are h264 in "
                                       "yuv444p"},
        {withSegment2(silentMusic), "'" + silentMusic.string() + "' is not a segment written by drift-capture --segment"},
        {withSegment2(hugeMusic), "'" + hugeMusic.string() + "' is not a segment written by drift-capture --segment"},
        {withSegment2(pastTheEnd), "'" + pastTheEnd.string() + "' is not a segment written by drift-capture --segment"},
        {withSegment2(otherCodec), "'" + otherCodec.string() +
                                       "' is not h264 in yuv420p as drift-capture writes it: its pictures are mpeg4 in "
                                       "yuv420p"},
    };
    const fs::path refused = dir / "refused.mp4";
    for (const Case& bad : cases) {
        const Finished run = join(refused, bad.parts);
        EXPECT_EQ(run.exitCode, 2) << bad.says;
        // A prefix match, so that a case may leave out the end of the message.
        EXPECT_EQ(run.err.rfind("drift-capture: " + bad.says, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(filesNamedAfter(refused), std::set<std::string>{}) << bad.says;
    }
}

// A copy of segment 1 with up to 4 KB of its media data overwritten from its second picture on:
// every packet is still there, but the joined stream breaks off after the first picture.
fs::path damagedSegment1(const fs::path& dir, const fs::path& segment1) {
    // Asks for the byte offset of each video packet, with "p=0" leaving out the section name so
    // that the output is bare numbers.
    const std::string positions = runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=pos", "-of", "csv=p=0", segment1.string()},
                                             freshDirectory("damage_logs"))
                                      .out;
    const std::vector<std::string> packets = words(positions);
    std::string bytes = readText(segment1);
    // The empty path tells the caller that there is no second picture to damage.
    if (packets.size() < 2) return {};
    const std::size_t start = std::stoul(packets[1]);
    // Stops at the end of the file, so the copy keeps its length and the index its valid offsets.
    const std::size_t end = std::min(bytes.size(), start + 4096);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end),
              '\x55');
    const fs::path damaged = dir / "damaged-1.mp4";
    std::ofstream(damaged, std::ios::binary) << bytes;
    return damaged;
}

// Both cases let ffmpeg finish with a file that is not whole, so its output has to be examined
// before it gets its final name. The exit code is 1 here, for a join that failed, against 2 for
// segments refused beforehand.
TEST_F(SegmentedCapture, AJoinedMp4ThatIsNotWholeIsNeverPublished) {
    // As ffmpeg does when the disk fills while it writes the index: it says so and exits 0.
    const fs::path tools = freshDirectory("full_disk_ffmpeg");
    // The empty loop leaves the last argument, the output path, in $last. Into it go a 16-byte
    // ftyp box (octal 020) and the 8-byte header of an mdat box (octal 010), but no moov box,
    // which is an MP4's index.
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\nfor last; do :; done\n"
                                       "printf '\\000\\000\\000\\020ftypisom\\000\\000\\002\\000"
                                       "\\000\\000\\000\\010mdat' > \"$last\"\n"
                                       "echo \"[mp4 @ 0x55d0] Error writing trailer of $last: No space left on device\" >&2\n"
                                       "exit 0\n";
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    fs::create_symlink(findOnPath("ffprobe"), tools / "ffprobe");
    const fs::path damaged = damagedSegment1(dir, segment(1));
    ASSERT_FALSE(damaged.empty());

    struct Case {
        std::string label;
        std::vector<fs::path> parts;
        std::string pathVariable;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a full disk", {segment(1), segment(2), segment(3), segment(4)}, tools.string() + ":/usr/bin:/bin",
         "ffmpeg ended well but the MP4 has no index"},
        {"a segment damaged inside its pictures", {damaged, segment(2), segment(3), segment(4)}, "",
         "the MP4 holds 1 frame, the segments 15"},
    };
    for (const Case& broken : cases) {
        // A new folder per case, so that anything at all found in it afterwards was left by this
        // join.
        const fs::path out = freshDirectory("broken_join");
        std::vector<std::string> arguments = {"--join", (out / "joined.mp4").string(), "--quiet"};
        for (const fs::path& part : broken.parts) arguments.push_back(part.string());
        const Finished run = runCapture(arguments, freshDirectory("broken_join_logs"), broken.pathVariable);
        EXPECT_EQ(run.exitCode, 1) << broken.label << "\n" << run.err;
        EXPECT_NE(run.err.find("drift-capture: ffmpeg could not join the segments into '" + (out / "joined.mp4").string() +
                               "': " + broken.says + "\n"),
                  std::string::npos)
            << broken.label << "\n" << run.err;
        EXPECT_EQ(filesUnder(out), std::set<std::string>{}) << broken.label << ": nothing is published or left";
    }
}

// Asks at least once, then every 2 ms, and gives up with false after a minute. The steady clock
// keeps the limit right when the system time is changed.
bool waitUntil(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Stops a join at two points, while it computes the sound and while ffmpeg runs. The expected
// codes follow the shell's rule of 128 plus the signal: 143 for SIGTERM (15), 130 for SIGINT (2),
// 129 for SIGHUP (1).
TEST_F(SegmentedCapture, AStopSignalEndsTheJoinWithItsExitCodeAndLeavesNothing) {
    // A stand-in ffmpeg that never finishes, to be stopped while it joins.
    const fs::path tools = freshDirectory("sleeping_ffmpeg");
    const fs::path ffmpegPid = tools / "ffmpeg.pid";
    // Its process ID is written under another name and renamed, so that the file is never seen
    // empty: a stop sent as soon as it is there would otherwise find no number in it.
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\necho $$ > '" << ffmpegPid.string() << ".new' && mv '"
                                    << ffmpegPid.string() << ".new' '" << ffmpegPid.string() << "'\nexec sleep 60\n";
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    fs::create_symlink(findOnPath("ffprobe"), tools / "ffprobe");

    struct Case {
        std::string label;
        int signal;
        std::string signalName;
        int exitCode;
        bool toTheGroup;  // as a Ctrl-C in a terminal sends it, to ffmpeg as well
        std::string pathVariable;
        std::function<bool(const Spawned&)> ready;
    };
    // Looks for the progress text in the program's output, which is why the joins of this test are
    // started without --quiet.
    const auto precomputing = [](const Spawned& join) {
        return readText(join.out).find("Block: 1/") != std::string::npos;
    };
    const auto joining = [&](const Spawned&) { return fs::exists(ffmpegPid); };
    const std::string sleepingFfmpeg = tools.string() + ":/usr/bin:/bin";
    const std::vector<Case> cases = {
        {"during the sound precompute", SIGTERM, "SIGTERM", 143, true, "", precomputing},
        {"while ffmpeg joins, to the group", SIGINT, "SIGINT", 130, true, sleepingFfmpeg, joining},
        {"while ffmpeg joins, to drift-capture alone", SIGHUP, "SIGHUP", 129, false, sleepingFfmpeg, joining},
    };
    for (const Case& stop : cases) {
        const fs::path out = freshDirectory("stopped_join");
        // The file of the case before would make `joining` true at once, and the signal would come
        // before ffmpeg has started.
        fs::remove(ffmpegPid);
        std::vector<std::string> command = {capturePath, "--join", (out / "joined.mp4").string()};
        for (int index = 1; index <= segmentCount; ++index) command.push_back(segment(index).string());
        const Spawned join = spawnProgram(command, freshDirectory("stopped_join_logs"), stop.pathVariable);
        // The number goes into kill() below, where 0 would mean the test's own process group and a
        // negated -1 process 1.
        ASSERT_GT(join.pid, 0);
        ASSERT_TRUE(waitUntil([&] { return stop.ready(join); })) << stop.label;
        // A negative number addresses the process group, which drift-capture leads. In the last
        // case ffmpeg gets no signal from here, so drift-capture has to end it itself.
        kill(stop.toTheGroup ? -join.pid : join.pid, stop.signal);
        const Finished run = waitFor(join);
        EXPECT_EQ(run.exitCode, stop.exitCode) << stop.label << "\n" << run.err;
        EXPECT_EQ(run.err.rfind("drift-capture: stopped by " + stop.signalName + " ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("; nothing written\n"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(filesUnder(out), std::set<std::string>{}) << stop.label;
        if (fs::exists(ffmpegPid)) {
            const pid_t ffmpeg = std::stoi(readText(ffmpegPid));
            // Signal 0 is not delivered; it only asks whether the process exists. One that has
            // ended but has not been waited for still exists in this sense, so ffmpeg must be
            // reaped as well as stopped.
            EXPECT_NE(kill(ffmpeg, 0), 0) << stop.label << ": the stand-in ffmpeg lives on";
        }
    }
}

}  // namespace

/*
 * Turns the argument list into a CaptureOptions in two passes. parseArgument reads the words in
 * order, storing each value through a table of parsers, and the first problem ends the reading;
 * checkCombination then judges the options against each other, which has to wait because they may
 * come in any order. Problems travel as strings, and an empty one means success. The remaining
 * functions derive frame times, spans and the segment record from options that have passed both
 * steps, and they share one frame count so that their numbers agree.
 */
#include "capture/capture_options.h"

#include <cstring>
#include <functional>
#include <map>

#include "common/report.h"
#include "facts.h"
#include "lib/numbers.h"
#include "records.h"

namespace {

// The words in braces are marks that filled() replaces. A new mark needs an entry there too, or
// the help prints it with its braces.
const char* const usage = R"(Usage: drift-capture [OPTION]...
Renders the show off-screen into files. The clock is fixed per frame, so every run gives the
same files; the level meter advances as the live show's {tick} ms ticks would.

Outputs (at least one):
  --audio FILE.wav          the soundtrack as the show renders and plays it: words centred on
                            16384, half of full scale
  --audio-centred FILE.wav  the same samples minus 16384, swinging around zero, for editing
                            and listening; the MP4 carries this one
  --frames DIR              frames as DIR/frame-000000.png, frame-000001.png, ...
  --video FILE.mp4          one MP4 with the soundtrack, encoded by ffmpeg from the PATH
  --contact-sheet FILE.png  one frame from the middle of each schedule row, with its time

A file is written under a partial name and renamed once complete; a frame replaces whatever is
at its name in DIR and never writes through a link. A device or FIFO is written in place: the
capture waits for a FIFO's reader, and a stop signal (Ctrl-C) ends the wait. Standard output
(/dev/stdout, /dev/fd/1) is refused, since the show's console lines go there too: name a file.
--video needs a regular file, since an MP4 cannot be written into a pipe or FIFO.

Frames:
  --size WxH                render size and iResolution (default 1920x1080, each side 1 to {maxSide})
  --fps N                   frames per second of --frames and --video (default 60)
  --from S                  first frame time in seconds (default 0)
  --to S                    end of the frames in seconds, not included (default {showLength})
  --at T1,T2,...            single frames at these times instead of a range (not with --video)

Many machines:
  --segment K/N             only the K-th of N consecutive parts of the range's frames, which
                            hold equally many frames, the first ones one more when N does not
                            divide the count; PNGs keep their numbers in the whole range, and
                            the MP4 holds no sound
  --join OUT.mp4 SEG...     joins the MP4s of all N segments of one capture (given in any
                            order) without re-encoding, and adds the range's soundtrack once

Drawing:
  --device N                draw on EGL device N; by default the first GPU, or Mesa's surfaceless
                            display when there is none (DRIFT_CAPTURE_DEVICE=N or surfaceless
                            sets another default)
  --device surfaceless      draw on Mesa's surfaceless display, as the tests do
  --device list             list the EGL devices with their renderers, and capture nothing

Other:
  --audio-length S          seconds of music to synthesise (default {audioLength}); less is quicker
                            to precompute, and the soundtrack ends sooner
  --quiet                   nothing but errors and warnings: no progress bar, no compile report
  --help                    this text
)";

// Gives nothing both for text that is no decimal and for a time outside the show, so callers need
// a single message for the two.
std::optional<double> parseShowTime(const std::string& text) {
    const std::optional<double> value = parseDecimal(text);
    if (!value || !withinShow(*value)) return std::nullopt;
    return value;
}

// "from 0 to 180": the times that the show runs through.
std::string showTimes() {
    return "from 0 to " + shortDecimal(showLength);
}

// Shared by --from, --to and --audio-length, which accept the same range of times.
std::string timeError(const char* option, const std::string& value) {
    return std::string(option) + " needs a time in seconds " + showTimes() + ", got " + quotedArgument(value);
}

// The help text with the values it quotes filled in.
std::string filled(std::string text) {
    // The audio length comes from a fresh Settings, so the help quotes the built-in default
    // whatever the global settings hold at that moment.
    const std::pair<const char*, std::string> values[] = {{"{showLength}", shortDecimal(showLength)},
                                                          {"{audioLength}", shortDecimal(Settings{}.audioLength)},
                                                          {"{maxSide}", std::to_string(maxSide)},
                                                          {"{tick}", std::to_string(tickMilliseconds)}};
    // Each search starts again from the beginning of the text until the mark is gone, so a mark
    // may occur several times. A replacement must not contain its own mark, or the inner loop
    // would never end.
    for (const auto& [mark, value] : values)
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, std::strlen(mark), value);
    return text;
}

// Both sides are checked against maxSide before they are narrowed to int, and a refused value
// leaves the options as they were. Whether the sides must be even depends on --video, which may
// come later, so checkCombination decides that.
std::string parseSize(const std::string& value, CaptureOptions& options) {
    const auto size = parseCountPair(value, 'x');
    if (!size || size->first < 1 || size->second < 1 || size->first > maxSide || size->second > maxSide)
        return "--size needs WIDTHxHEIGHT, each 1 to " + std::to_string(maxSide) + ", got " + quotedArgument(value);
    options.width = static_cast<int>(size->first);
    options.height = static_cast<int>(size->second);
    return {};
}

// The lower bound of 1 also matters to frameTimes, which divides by this number.
std::string parseFps(const std::string& value, CaptureOptions& options) {
    const std::optional<long> fps = parseCount(value);
    if (!fps || *fps < 1 || *fps > maxFps)
        return "--fps needs a whole number from 1 to " + std::to_string(maxFps) + ", got " + quotedArgument(value);
    options.fps = static_cast<int>(*fps);
    return {};
}

// The end is a reference to the from or to member of the same options. rangeGiven records that the
// option was typed, which the value cannot show: "--from 0" leaves the default of 0 in place and
// still conflicts with --at. The order of the two ends is not checked here, since the other one
// may not have been read yet.
std::string parseRangeEnd(const char* option, const std::string& value, double& end, CaptureOptions& options) {
    const std::optional<double> time = parseShowTime(value);
    if (!time) return timeError(option, value);
    end = *time;
    options.rangeGiven = true;
    return {};
}

// The times are kept in the order given, with duplicates, and become the frames in that order.
// Clearing the list first makes a repeated --at replace the earlier one instead of adding to it.
std::string parseAt(const std::string& value, CaptureOptions& options) {
    options.at.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        // The second argument of substr is a length, not an end. For "1,2.5" the first comma is at
        // 1, giving "1" and a new start of 2; no further comma is found, so "2.5" runs to the end
        // of the text and the loop returns.
        const std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::optional<double> time = parseShowTime(item);
        if (!time) return "--at needs times in seconds " + showTimes() + ", separated by commas, got " + quotedArgument(value);
        options.at.push_back(*time);
        if (comma == std::string::npos) return {};
        start = comma + 1;
    }
}

// Without this option the member stays unset, and segmentRecord falls back to the global settings.
std::string parseAudioLength(const std::string& value, CaptureOptions& options) {
    const std::optional<double> length = parseShowTime(value);
    if (!length) return timeError("--audio-length", value);
    options.audioLength = *length;
    return {};
}

// Checks the K/N pair by itself; whether the range has enough frames for N parts is known only
// once all options are read.
std::string parseSegmentOption(const std::string& value, CaptureOptions& options) {
    const std::optional<Segment> segment = parseSegment(value);
    if (!segment) return "--segment needs K/N, whole numbers with 1 <= K <= N, got " + quotedArgument(value);
    options.segment = *segment;
    return {};
}

// Parses into a local choice, so that a refused value does not reach the options.
std::string parseDeviceOption(const std::string& value, CaptureOptions& options) {
    DeviceChoice choice;
    const std::string problem = parseDeviceChoice(value, choice);
    if (problem.empty()) options.device = choice;
    return problem;
}

using ValueParser = std::function<std::string(const std::string&, CaptureOptions&)>;

// Maps each option that takes a value to its parser; --quiet and --help take none and are handled
// in parseArgument. The path options store their text unchecked, since prepareOutputs examines the
// files later. A repeated option overwrites its earlier value.
const std::map<std::string, ValueParser>& valueOptions() {
    static const std::map<std::string, ValueParser> parsers = {
        {"--audio", [](const std::string& v, CaptureOptions& o) { o.audioPath = v; return std::string(); }},
        {"--audio-centred", [](const std::string& v, CaptureOptions& o) { o.audioCentredPath = v; return std::string(); }},
        {"--frames", [](const std::string& v, CaptureOptions& o) { o.framesDir = v; return std::string(); }},
        {"--video", [](const std::string& v, CaptureOptions& o) { o.videoPath = v; return std::string(); }},
        {"--contact-sheet", [](const std::string& v, CaptureOptions& o) { o.contactSheetPath = v; return std::string(); }},
        {"--size", parseSize},
        {"--fps", parseFps},
        {"--from", [](const std::string& v, CaptureOptions& o) { return parseRangeEnd("--from", v, o.from, o); }},
        {"--to", [](const std::string& v, CaptureOptions& o) { return parseRangeEnd("--to", v, o.to, o); }},
        {"--at", parseAt},
        {"--audio-length", parseAudioLength},
        {"--segment", parseSegmentOption},
        {"--device", parseDeviceOption},
    };
    return parsers;
}

// Covers --frames and --video through wantsFrames. A new kind of output has to be added here, or a
// command line asking for nothing else would be refused.
bool hasOutput(const CaptureOptions& options) {
    return !options.audioPath.empty() || !options.audioCentredPath.empty() || wantsFrames(options) ||
           !options.contactSheetPath.empty();
}

// The rules between --segment and the other options; empty when they hold.
std::string checkSegmentCombination(const CaptureOptions& options) {
    if (!options.segment) return {};
    if (!options.at.empty()) return "--segment splits a --from/--to range and cannot be combined with --at";
    if (!wantsFrames(options)) return "--segment splits the frames: give --frames or --video";
    // More parts than frames would leave some part empty: a range of 3 frames can be split into 3
    // parts, while 1/4 is refused.
    const long total = rangeFrameCount(options);
    if (options.segment->count > total)
        return "--segment cannot split " + std::to_string(total) + " frames into " +
               std::to_string(options.segment->count) + " parts";
    return {};
}

// The rules between options, checked once every option has been read.
std::string checkCombination(const CaptureOptions& options) {
    // These two print something and capture nothing, so they need no output and the rules below
    // would wrongly refuse them.
    if (options.help || listsDevices(options)) return {};
    if (!hasOutput(options)) return "nothing to capture: give --audio, --audio-centred, --frames, --video or --contact-sheet";
    if (!options.at.empty() && options.rangeGiven) return "--at gives single frames and cannot be combined with --from or --to";
    if (!options.at.empty() && !options.videoPath.empty()) return "--at gives single frames and cannot be combined with --video";
    // With --at both ends still have their defaults, which pass this test.
    if (options.from >= options.to) return "the time range is empty or reversed: --from must be before --to";
    // A range in the right order can still be too short to contain a frame time. The --at list is
    // exempt because its frames do not come from the range.
    if (wantsFrames(options) && options.at.empty() && rangeFrameCount(options) < 1)
        return "the time range holds no frame at " + std::to_string(options.fps) +
               " frames/s: --from and --to are closer than one frame";
    // Applies to --video alone: 1919x1080 is accepted for PNG frames or a contact sheet.
    if (!options.videoPath.empty() && (options.width % 2 != 0 || options.height % 2 != 0))
        return "--video needs an even width and height, got " + std::to_string(options.width) + "x" +
               std::to_string(options.height);
    return checkSegmentCombination(options);
}

// Reads one option and moves i onto its value when it takes one, so the caller's increment lands
// on the next option. With "--fps 30 --quiet" from index 1, i becomes 2 here and 3 in the loop.
std::string parseArgument(int argc, const char* const* argv, int& i, CaptureOptions& options) {
    const std::string name = argv[i];
    if (name == "--quiet") {
        options.quiet = true;
        return {};
    }
    if (name == "--help") {
        options.help = true;
        return {};
    }
    const auto parser = valueOptions().find(name);
    if (parser == valueOptions().end()) return "unknown argument " + quotedArgument(name) + " (see --help)";
    if (i + 1 >= argc) return name + " needs a value";
    const std::string value = argv[++i];
    // An empty path means "not asked for" throughout the options, so an empty value has to be
    // refused here instead of being stored.
    if (value.empty()) return name + " needs a value";
    return parser->second(value, options);
}

}  // namespace

// Starts at 1 because argv[0] is the program's name. When the error is set, the options hold just
// what was read before it and must not be used.
ParsedCapture parseCaptureOptions(int argc, const char* const* argv) {
    ParsedCapture parsed;
    for (int i = 1; i < argc; ++i) {
        parsed.error = parseArgument(argc, argv, i, parsed.options);
        if (!parsed.error.empty()) return parsed;
    }
    parsed.error = checkCombination(parsed.options);
    return parsed;
}

// False when no --device was given, as the choice is then unset.
bool listsDevices(const CaptureOptions& options) {
    return options.device && options.device->kind == DeviceChoice::Kind::List;
}

std::string helpText() {
    return filled(usage);
}

// The contact sheet does not count: its pictures are drawn separately, at times taken from the
// schedule.
bool wantsFrames(const CaptureOptions& options) {
    return !options.framesDir.empty() || !options.videoPath.empty();
}

// Empty when neither --frames nor --video is given, even though the range has default ends.
std::vector<double> frameTimes(const CaptureOptions& options) {
    if (!wantsFrames(options)) return {};
    if (!options.at.empty()) return options.at;
    const FrameSpan span = capturedSpan(options);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(span.count));
    // Each time is computed from the frame's number in the whole range, not by adding up steps.
    // Rounding errors do not accumulate, and a segment gets exactly the times that the unsplit
    // capture would use. From 10 s at 60 frames/s, frame 90 is at 10 + 90 / 60 = 11.5 s.
    for (long n = span.first; n < span.first + span.count; ++n)
        times.push_back(options.from + static_cast<double>(n) / options.fps);
    return times;
}

long rangeFrameCount(const CaptureOptions& options) {
    return framesInRange(options.from, options.to, options.fps);
}

// Numbers are relative to the whole range, so a segment's first is usually above 0. With --at the
// count still describes the range and not the list; the first number, 0, is what the file names
// use.
FrameSpan capturedSpan(const CaptureOptions& options) {
    const long total = rangeFrameCount(options);
    return options.segment ? segmentSpan(total, *options.segment) : FrameSpan{0, total};
}

// The start time and total describe the whole range, while the span tells which part of it this
// capture holds. Without --segment the record carries a default Segment.
SegmentRecord segmentRecord(const CaptureOptions& options) {
    SegmentRecord record;
    record.segment = options.segment.value_or(Segment{});
    record.span = capturedSpan(options);
    record.totalFrames = rangeFrameCount(options);
    record.from = options.from;
    record.fps = options.fps;
    record.width = options.width;
    record.height = options.height;
    record.audioLength = options.audioLength.value_or(settings.audioLength);
    return record;
}

/*
 * Turns the command line into a CaptureOptions or into one error message. parseOptions hands each
 * word to parseArgument, which handles the plain switches itself and passes the other options with
 * their value to a parser from the valueOptions table. Parsers write into the shared options and
 * return an empty string on success, so a non-empty string means failure throughout. The rules
 * between options are checked only after the last word, because options may come in any order.
 * frameTimes later turns the checked options into capture times and relies on those checks.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

// helpText returns this text as it stands. Its defaults and limits are typed by hand, so a change
// to CaptureOptions, maxSide, maxFps or showLength has to be repeated here. The text starts right
// after the opening bracket, which keeps a blank line off the top.
const char* const usage = R"(Usage: drift-capture [OPTION]...
Renders the show off-screen into files. The clock is fixed per frame, so every run gives the
same files; the level meter advances as the live show's 16 ms ticks would.

Outputs (at least one):
  --audio FILE.wav          the soundtrack as the show renders and plays it: words centred on
                            16384, half of full scale
  --audio-centred FILE.wav  the same samples minus 16384, swinging around zero, for editing
                            and listening; the MP4 carries this one
  --frames DIR              frames as DIR/frame-000000.png, frame-000001.png, ...
  --video FILE.mp4          one MP4 with the soundtrack, encoded by ffmpeg from the PATH
  --contact-sheet FILE.png  one frame from the middle of each schedule row, with its time

Frames:
  --size WxH                render size and iResolution (default 1920x1080, each side 1 to 16384)
  --fps N                   frames per second of --frames and --video (default 60)
  --from S                  first frame time in seconds (default 0)
  --to S                    end of the frames in seconds, not included (default 180)
  --at T1,T2,...            single frames at these times instead of a range (not with --video)

Other:
  --audio-length S          seconds of music to synthesise (default 134.16); less is quicker
                            to precompute, and the soundtrack ends sooner
  --quiet                   nothing but errors and warnings: no progress bar, no compile report
  --help                    this text
)";

constexpr std::size_t shownArgumentLength = 80;

// The whole text has to be one finite number. strtod stops at the first character it cannot use,
// so "12s" leaves `end` at the "s" and is refused. errno is cleared first because strtod sets it
// on a range error but does not reset it on success.
std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Base 10 only, and a leading sign is refused before strtol, which would accept it. The range is
// left to the callers, who check it before they narrow the value to int.
std::optional<long> parseWhole(const std::string& text) {
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return value;
}

// Both ends are allowed: 0 and 180 pass, 180.5 does not. parseNumber has already refused NaN,
// which would slip through these two comparisons.
std::optional<double> parseShowTime(const std::string& text) {
    const std::optional<double> value = parseNumber(text);
    if (!value || *value < 0.0 || *value > showLength) return std::nullopt;
    return value;
}

std::string timeError(const char* option, const std::string& value) {
    return std::string(option) + " needs a time in seconds from 0 to 180, got " + quotedArgument(value);
}

// The text is split at the first "x": "1920x1080" gives 1920 and 1080, while "1x2x3" leaves "2x3"
// as the height and fails. Nothing is stored unless both sides are good, and the upper bound keeps
// the casts to int in range.
std::string parseSize(const std::string& value, CaptureOptions& options) {
    const std::size_t cross = value.find('x');
    const std::string problem = "--size needs WIDTHxHEIGHT, each 1 to 16384, got " + quotedArgument(value);
    if (cross == std::string::npos) return problem;
    const std::optional<long> width = parseWhole(value.substr(0, cross));
    const std::optional<long> height = parseWhole(value.substr(cross + 1));
    if (!width || !height || *width < 1 || *height < 1 || *width > maxSide || *height > maxSide) return problem;
    options.width = static_cast<int>(*width);
    options.height = static_cast<int>(*height);
    return {};
}

std::string parseFps(const std::string& value, CaptureOptions& options) {
    const std::optional<long> fps = parseWhole(value);
    if (!fps || *fps < 1 || *fps > maxFps) return "--fps needs a whole number from 1 to 1000, got " + quotedArgument(value);
    options.fps = static_cast<int>(*fps);
    return {};
}

// `end` is the field to fill, options.from or options.to. rangeGiven is kept apart because a given
// value can equal the default: "--from 0" beside --at still has to be reported as a conflict.
std::string parseRangeEnd(const char* option, const std::string& value, double& end, CaptureOptions& options) {
    const std::optional<double> time = parseShowTime(value);
    if (!time) return timeError(option, value);
    end = *time;
    options.rangeGiven = true;
    return {};
}

std::string parseAt(const std::string& value, CaptureOptions& options) {
    // A repeated --at replaces the earlier list instead of adding to it.
    options.at.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        // "1,2.5" gives the items "1" and "2.5". A trailing comma puts `start` at the end of the
        // text, where substr still works and yields an empty item; that is refused like the gap in
        // "1,,2". The times keep the order and the duplicates they were typed with.
        const std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::optional<double> time = parseShowTime(item);
        if (!time) return "--at needs times in seconds from 0 to 180, separated by commas, got " + quotedArgument(value);
        options.at.push_back(*time);
        if (comma == std::string::npos) return {};
        start = comma + 1;
    }
}

// A length of 0 is accepted. Without this option audioLength stays unset, and its readers then
// keep the value in the show's settings.
std::string parseAudioLength(const std::string& value, CaptureOptions& options) {
    const std::optional<double> length = parseShowTime(value);
    if (!length) return timeError("--audio-length", value);
    options.audioLength = *length;
    return {};
}

using ValueParser = std::function<std::string(const std::string&, CaptureOptions&)>;

// The options that take a value, built on the first call and kept for the run. Path options only
// store the word, so the last one wins when an option is repeated. The lambdas for --from and --to
// choose the field that parseRangeEnd fills.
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
    };
    return parsers;
}

// --quiet and the frame settings do not count as outputs, so a command line with only those is
// refused.
bool hasOutput(const CaptureOptions& options) {
    return !options.audioPath.empty() || !options.audioCentredPath.empty() || wantsFrames(options) ||
           !options.contactSheetPath.empty();
}

// The rules between options, checked once every option has been read.
std::string checkCombination(const CaptureOptions& options) {
    // Help comes first so that "--help" alone is not refused for having no output.
    if (options.help) return {};
    if (!hasOutput(options)) return "nothing to capture: give --audio, --audio-centred, --frames, --video or --contact-sheet";
    if (!options.at.empty() && options.rangeGiven) return "--at gives single frames and cannot be combined with --from or --to";
    if (!options.at.empty() && !options.videoPath.empty()) return "--at gives single frames and cannot be combined with --video";
    // With --at the range still holds its defaults, 0 and 180, because the check above has refused
    // a given range; this test then passes.
    if (options.from >= options.to) return "the time range is empty or reversed: --from must be before --to";
    // The video is encoded as yuv420p, which stores colour at half the width and half the height,
    // so odd sides do not work. PNG frames have no such limit.
    if (!options.videoPath.empty() && (options.width % 2 != 0 || options.height % 2 != 0))
        return "--video needs an even width and height, got " + std::to_string(options.width) + "x" +
               std::to_string(options.height);
    return {};
}

// `i` is a reference because an option with a value uses up two words: it is moved onto the value
// here, and the loop in parseOptions then steps past it.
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
    // An empty path means "not given" elsewhere, so an empty value is refused here instead of
    // silently dropping the output.
    if (value.empty()) return name + " needs a value";
    return parser->second(value, options);
}

}  // namespace

// Starts at 1 because argv[0] is the program's name. The first error ends the reading, so the
// options are complete and checked only when `error` is empty.
ParsedOptions parseOptions(int argc, const char* const* argv) {
    ParsedOptions parsed;
    for (int i = 1; i < argc; ++i) {
        parsed.error = parseArgument(argc, argv, i, parsed.options);
        if (!parsed.error.empty()) return parsed;
    }
    parsed.error = checkCombination(parsed.options);
    return parsed;
}

std::string quotedArgument(const std::string& text) {
    std::string shown = "'";
    // append stops at the end of a shorter text. A text of 100 characters shows its first 80, then
    // "... (100 characters)".
    shown.append(text, 0, shownArgumentLength);
    shown += "'";
    if (text.size() > shownArgumentLength) shown += "... (" + std::to_string(text.size()) + " characters)";
    return shown;
}

std::string helpText() {
    return usage;
}

// A contact sheet alone gives false, and frameTimes then returns no times.
bool wantsFrames(const CaptureOptions& options) {
    return !options.framesDir.empty() || !options.videoPath.empty();
}

std::vector<double> frameTimes(const CaptureOptions& options) {
    if (!wantsFrames(options)) return {};
    if (!options.at.empty()) return options.at;
    // A started frame step counts as a frame: 0 to 1.01 at 10 fps is 10.1 steps, so 11 frames, the
    // last at 1.0. The small subtraction keeps a product that rounding pushed just above a whole
    // number from adding one; 0 to 180 at 60 fps stays 10800. checkCombination has made sure that
    // `from` is before `to`, without which the count could be negative and reserve would get a
    // huge size.
    const auto count = static_cast<long>(std::ceil((options.to - options.from) * options.fps - 1e-9));
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count));
    // Each time is computed from its number rather than by adding steps, so rounding errors do not
    // pile up.
    for (long n = 0; n < count; ++n) times.push_back(options.from + static_cast<double>(n) / options.fps);
    return times;
}

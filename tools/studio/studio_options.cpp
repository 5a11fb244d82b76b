/*
 * Turns the command line into start settings, and builds the help text and the line of keys. The
 * parsers for single values share one convention: each returns an empty string on success or one
 * line naming the problem, and writes to the options only once its value has passed. The main
 * parser first gathers the raw values and then checks them in a fixed order, because a row number
 * means something only against the program files in the folder finally chosen.
 */
#include "studio_options.h"

#include <algorithm>
#include <filesystem>

#include "keys.h"
#include "lib/numbers.h"
#include "lib/schedule.h"
#include "records.h"
#include "shader_files.h"

namespace {

const char* const usageStart = R"(Usage: drift-studio [OPTION]...
The show in a window as a workbench: seek, pause, slow down and loop it while the program files
under shaders/ are reloaded as they are saved. At any time the picture is drift-capture's frame
at that time and size. It starts where the last run on the same program files was, unless --at,
--row or --paused says otherwise.

Options:
)";

// Follows the --at line, which is built at run time because it quotes the run limit. It ends on
// the "Keys:" heading, so the key list must be appended straight after it.
const char* const optionsAfterAt = R"(  --row N          start at the start of schedule row N of the program files (not with --at)
  --paused         start paused
  --size WxH       render size and iResolution (default 1920x1080, each side 1 to 16384); the
                   window shows it scaled to fit. On a CPU rasteriser 960x540 keeps it responsive
  --shaders DIR    the program files, DIR/sound/*.glsl and DIR/picture/*.glsl (default the
                   project's shaders/)
  --fullscreen     the show's own window over the whole display in place of a normal one
  --help           this text

Keys:
)";

// The help text and the --size error spell this limit out as 16384, so all three change together.
constexpr long largestSide = 16384;
constexpr char sizeSeparator = 'x';

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string showEndText() {
    return shortDecimal(settings.runLimit);
}

std::string parseSize(const std::string& value, StudioOptions& options) {
    const auto size = parseCountPair(value, sizeSeparator);
    if (!size || size->first < 1 || size->second < 1 || size->first > largestSide || size->second > largestSide)
        return "--size needs WIDTHxHEIGHT, each 1 to 16384, got " + quoted(value);
    // The range check above runs on the wider numbers, so neither cast can cut a value short.
    options.width = static_cast<int>(size->first);
    options.height = static_cast<int>(size->second);
    return {};
}

std::string parseAt(const std::string& value, StudioOptions& options) {
    const auto time = parseDecimal(value);
    if (!time || *time < 0.0 || *time > settings.runLimit)
        return "--at needs seconds from 0 to " + showEndText() + ", got " + quoted(value);
    options.startTime = *time;
    return {};
}

// The row is checked against the schedule of the files the studio will load.
std::string parseRow(const std::string& value, StudioOptions& options) {
    std::string problem;
    // Reads the folder in options, so --shaders must already be settled.
    const auto program = readProgram(options.shadersDir, pictureFiles, problem);
    if (!program) return "--row needs the picture program's schedule: " + problem;
    const ScheduleReading reading = readSchedule(program->text, programFilePaths(options.shadersDir, pictureFiles).back());
    if (!reading.schedule) return "--row needs the picture program's schedule: " + reading.error;
    const int rows = reading.schedule->count();
    const auto row = parseCount(value);
    if (!row || *row < 1 || *row > rows)
        return "--row needs a schedule row from 1 to " + std::to_string(rows) + ", got " + quoted(value);
    // Rows count from 1 here: with 12 rows, 1 and 12 are accepted, 0 and 13 refused.
    options.startTime = reading.schedule->row(static_cast<int>(*row)).start;
    return {};
}

std::string checkShaders(const std::string& dir) {
    for (const ProgramFiles* program : {&soundFiles, &pictureFiles})
        for (const std::string& path : programFilePaths(dir, *program))
            if (!std::filesystem::is_regular_file(path))
                return "--shaders " + quoted(dir) + " does not hold the program file " + quoted(path);
    return {};
}

}  // namespace

ParsedStudioOptions parseStudioOptions(int argc, char** argv, const std::string& defaultShaders) {
    ParsedStudioOptions parsed;
    StudioOptions& options = parsed.options;
    options.shadersDir = defaultShaders;
    std::string atValue, rowValue, sizeValue;
    bool atGiven = false, rowGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") options.help = true;
        else if (name == "--paused") options.paused = true;
        else if (name == "--fullscreen") options.fullscreen = true;
        else if (name == "--at" || name == "--row" || name == "--size" || name == "--shaders") {
            if (i + 1 >= argc) return {options, name + " needs a value"};
            // The next argument is taken as the value whatever it looks like: in "--at --paused"
            // the text "--paused" becomes the time and does not pause. A repeated option keeps its
            // last value.
            const std::string value = argv[++i];
            if (name == "--at") atValue = value, atGiven = true;
            else if (name == "--row") rowValue = value, rowGiven = true;
            else if (name == "--size") sizeValue = value;
            else options.shadersDir = value;
        } else {
            return {options, "unknown option " + quoted(name) + " (see --help)"};
        }
    }
    // Help wins before any value or file is checked, so it works even without the shader folder.
    if (options.help) return parsed;
    if (atGiven && rowGiven) return {options, "--at and --row both say where to start: give one"};
    std::string problem;
    if (atGiven) problem = parseAt(atValue, options);
    if (problem.empty() && !sizeValue.empty()) problem = parseSize(sizeValue, options);
    // Comes before the row, so that a missing file is reported against --shaders.
    if (problem.empty()) problem = checkShaders(options.shadersDir);
    if (problem.empty() && rowGiven) problem = parseRow(rowValue, options);
    // Uses the flags, not the time: "--at 0" equals the default start yet still counts as a chosen
    // one.
    options.startsFresh = atGiven || rowGiven || options.paused;
    parsed.error = problem;
    return parsed;
}

std::string studioHelpText() {
    std::string text = usageStart;
    text += "  --at SECONDS     start at this time, 0 to " + showEndText() + " (the run limit; not with --row)\n";
    text += optionsAfterAt;
    for (const KeyHelp& key : keyHelp()) {
        // Pads the keys to 17 characters, in line with the options above: 5 characters get 12
        // spaces, while 20 still get one.
        std::string keys = key.keys;
        keys.resize(std::max<std::size_t>(keys.size() + 1, 17), ' ');
        text += "  " + keys + key.does + "\n";
    }
    return text;
}

std::string studioKeyLine() {
    std::string line = "keys:";
    // 5 is the length of "keys:", so only the first entry goes without a semicolon.
    for (const KeyHelp& key : keyHelp()) line += std::string(line.size() > 5 ? "; " : " ") + key.keys;
    return line + " (F1 on screen says what each does)";
}

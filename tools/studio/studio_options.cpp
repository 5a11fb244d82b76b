#include "studio_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "shader_files.h"
#include "transport.h"

namespace {

const char* const usage = R"(Usage: drift-studio [OPTION]...
The show in a window as a workbench: seek, pause and loop a schedule row while the program files
under shaders/ are reloaded as they are saved. At any time the picture is drift-capture's frame
at that time and size.

Options:
  --at SECONDS     start at this time, 0 to 180 (not with --row)
  --row N          start at the start of schedule row N, 1 to 17
  --paused         start paused
  --size WxH       render size and iResolution (default 1920x1080, each side 1 to 16384); the
                   window shows it scaled to fit. On a CPU rasteriser 960x540 keeps it responsive
  --shaders DIR    the program files, DIR/sound/*.glsl and DIR/picture/*.glsl (default the
                   project's shaders/)
  --fullscreen     the show's own window over the whole display in place of a normal one
  --help           this text

Keys:
  Space            pause and resume (paused: the picture holds and the music is silent)
  Left / Right     seek 1 s back / forward; with Shift 10 s
  Page Up          the start of the current row, or of the previous one within a row's first second
  Page Down        the start of the next row
  Home             the start
  L                loop the current schedule row until L again
  F12              write the frame at the render size as a PNG named by its time
  Escape           end
)";

const char* const keyLine =
    "keys: Space pause/resume, Left/Right 1 s (Shift 10 s), Page Up/Down row, Home start, L loop row, "
    "F12 PNG, Escape end";

constexpr int largestSide = 16384;
constexpr int rowCount = 17;

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int> parseWhole(const std::string& text, int low, int high) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
        return std::nullopt;
    const int value = std::atoi(text.c_str());
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string parseSize(const std::string& value, StudioOptions& options) {
    const std::size_t x = value.find('x');
    const auto width = x == std::string::npos ? std::nullopt : parseWhole(value.substr(0, x), 1, largestSide);
    const auto height = x == std::string::npos ? std::nullopt : parseWhole(value.substr(x + 1), 1, largestSide);
    if (!width || !height) return "--size needs WIDTHxHEIGHT, each 1 to 16384, got " + quoted(value);
    options.width = *width;
    options.height = *height;
    return {};
}

std::string parseAt(const std::string& value, StudioOptions& options) {
    const auto time = parseNumber(value);
    if (!time || *time < 0.0 || *time > showEnd) return "--at needs seconds from 0 to 180, got " + quoted(value);
    options.startTime = *time;
    return {};
}

std::string parseRow(const std::string& value, StudioOptions& options) {
    const auto row = parseWhole(value, 1, rowCount);
    if (!row) return "--row needs a schedule row from 1 to 17, got " + quoted(value);
    options.startTime = rowStart(*row);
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
    bool atGiven = false, rowGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") options.help = true;
        else if (name == "--paused") options.paused = true;
        else if (name == "--fullscreen") options.fullscreen = true;
        else if (name == "--at" || name == "--row" || name == "--size" || name == "--shaders") {
            if (i + 1 >= argc) return {options, name + " needs a value"};
            const std::string value = argv[++i];
            atGiven = atGiven || name == "--at";
            rowGiven = rowGiven || name == "--row";
            std::string problem;
            if (name == "--at") problem = parseAt(value, options);
            else if (name == "--row") problem = parseRow(value, options);
            else if (name == "--size") problem = parseSize(value, options);
            else options.shadersDir = value;
            if (!problem.empty()) return {options, problem};
        } else {
            return {options, "unknown option " + quoted(name) + " (see --help)"};
        }
    }
    if (options.help) return parsed;
    if (atGiven && rowGiven) return {options, "--at and --row both say where to start: give one"};
    parsed.error = checkShaders(options.shadersDir);
    return parsed;
}

const char* studioHelpText() {
    return usage;
}

const char* studioKeyLine() {
    return keyLine;
}

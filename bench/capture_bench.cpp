// drift-capture's figures: frames per second of each schedule row at 1920 x 1080 and 480 x 270,
// the share of a frame's time that is not drawing, and the whole show's estimated capture time at
// 1080p60 and 720p30.
//
// A row's rate is measured on the executable as a user runs it (PNG frames of the row's middle,
// one block of music), from two runs of different lengths, so that start-up and the first
// frame's program build drop out. Its drawing time is measured in this process: the frame driver
// with the row's program and a finish, nothing read back. The rest of a frame's time is outside
// drawing (read-back, PNG, waits). 720p30 is estimated from the two sizes measured, each row's
// frame time taken as linear in the pixel count.
//
// Usage: capture_bench CAPTURE [BEFORE_CAPTURE BEFORE_PICTURE_FRAG]
// With a second executable (for example a build of an earlier commit) and the picture program it
// embeds (its build's shaders/picture.frag), each figure is given for both, measured alternately
// in the same run. LP_NUM_THREADS is passed on to both and reported.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "headless.h"
#include "platform.h"
#include "quiet_stdout.h"
#include "records.h"
#include "resources.h"
#include "row_programs.h"
#include "schedule_rows.h"

extern "C" void glFinish();
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rowCount = static_cast<int>(scheduleRowEnds.size());
constexpr int captureFps = 60;
constexpr int shortRun = 2;                // frames of the run whose time is taken off
constexpr int mostFrames = 180;            // three seconds at 60 frames/s: inside every row
constexpr double secondsPerMeasure = 4.0;  // the longer run's frames take about this long
constexpr int drawnFrames = 3;
constexpr int repeats = 2;                 // the machine may be shared: the quickest of these counts

struct Size {
    int width;
    int height;
};
constexpr Size measuredSizes[] = {{1920, 1080}, {480, 270}};

struct Build {
    std::string capture;
    GLuint fullProgram = 0;  // the build's whole picture program; 0: the rows' own programs
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double rowStart(int row) {
    return row == 1 ? 0.0 : scheduleRowEnds[static_cast<std::size_t>(row - 2)];
}

double rowMiddle(int row) {
    return scheduleRowMiddles()[static_cast<std::size_t>(row - 1)];
}

double rowSeconds(int row) {
    return scheduleRowEnds[static_cast<std::size_t>(row - 1)] - rowStart(row);
}

std::string threadSetting() {
    const char* threads = std::getenv("LP_NUM_THREADS");
    return threads && *threads ? threads : "unset (all cores)";
}

GLuint buildQuietly(const std::string& text) {
    const QuietStdout quiet;
    const GLuint program = buildProgram(text.c_str(), ProgramKind::Picture);
    return program;
}

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Opens the show off-screen at the largest size with one block of music and the font, as the
// executable does.
void startShow() {
    const QuietStdout quiet;
    settings.renderWidth = measuredSizes[0].width;
    settings.renderHeight = measuredSizes[0].height;
    settings.audioLength = 0.0;
    openShowContext(nullptr);
    precomputeSound();
    preparePicture();
    headlessSetClock(0.0);
    startPlayback();
}

std::array<GLuint, rowCount> rowPrograms() {
    std::array<GLuint, rowCount> programs{};
    for (int row = 1; row <= rowCount; ++row) programs[row - 1] = buildQuietly(rowProgramSource(pictureSource, row));
    return programs;
}

void use(GLuint program, Size size) {
    settings.renderWidth = size.width;
    settings.renderHeight = size.height;
    runState.pictureProgram = program;
    lookUpPictureUniforms();
}

double drawSeconds(double time) {
    headlessSetClock(runState.startTime + time);
    runState.currentTime = readClock();
    const auto start = Clock::now();
    renderFrame();
    glFinish();
    return secondsSince(start);
}

// Mean drawing time of frames 1/60 s apart about the row's middle, each the quicker of two
// draws, after one unmeasured frame (llvmpipe builds its code for a program and a size at the
// first draw).
double meanDrawSeconds(GLuint program, Size size, int row) {
    use(program, size);
    const double first = rowMiddle(row) - 0.5 * drawnFrames / captureFps;
    drawSeconds(first);
    double total = 0.0;
    for (int k = 0; k < drawnFrames; ++k) {
        double quickest = 1e9;
        for (int r = 0; r < repeats; ++r)
            quickest = std::min(quickest, drawSeconds(first + static_cast<double>(k) / captureFps));
        total += quickest;
    }
    return total / drawnFrames;
}

std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

double runSeconds(const std::string& capture, Size size, int row, int frames, const fs::path& dir) {
    fs::remove_all(dir);
    const double from = rowMiddle(row) - 0.5 * frames / captureFps;
    std::vector<std::string> words = {capture, "--frames", dir.string(), "--from", decimal(from), "--to",
                                      decimal(from + static_cast<double>(frames) / captureFps),
                                      "--fps", std::to_string(captureFps), "--size",
                                      std::to_string(size.width) + "x" + std::to_string(size.height),
                                      "--audio-length", "0", "--quiet"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    int status = 0;
    const bool ran = posix_spawn(&pid, capture.c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double seconds = secondsSince(start);
    posix_spawn_file_actions_destroy(&actions);
    fs::remove_all(dir);
    if (!ran) std::fprintf(stderr, "capture_bench: %s failed on row %d\n", capture.c_str(), row);
    return ran ? seconds : 0.0;
}

// Seconds per frame from the quickest of short and of long runs; the long one is sized from the
// drawing time.
double captureFrameSeconds(const std::string& capture, Size size, int row, double drawn, const fs::path& dir) {
    const int frames = std::clamp(static_cast<int>(secondsPerMeasure / std::max(drawn, 0.005)), shortRun + 4, mostFrames);
    double shorter = 1e9, longer = 1e9;
    for (int r = 0; r < repeats; ++r) {
        shorter = std::min(shorter, runSeconds(capture, size, row, shortRun, dir));
        longer = std::min(longer, runSeconds(capture, size, row, frames, dir));
    }
    return std::max(longer - shorter, 1e-6) / (frames - shortRun);
}

struct RowFigures {
    double frameSeconds = 0.0;
    double drawSeconds = 0.0;
};

using SizeFigures = std::array<RowFigures, rowCount>;

void printRow(int row, const std::vector<RowFigures>& builds) {
    std::printf("  %2d  %6.1f-%6.1f", row, rowStart(row), scheduleRowEnds[static_cast<std::size_t>(row - 1)]);
    for (const RowFigures& figures : builds)
        std::printf("  %8.2f %8.1f %5.1f %%", 1.0 / figures.frameSeconds, 1000.0 * figures.drawSeconds,
                    100.0 * std::max(0.0, 1.0 - figures.drawSeconds / figures.frameSeconds));
    if (builds.size() == 2) std::printf("  x%.2f", builds[0].frameSeconds / builds[1].frameSeconds);
    std::printf("\n");
}

// The whole show (0 to 180 s) at the frame rate, from each row's seconds per frame.
double showSeconds(const SizeFigures& figures, int fps) {
    double total = 0.0;
    for (int row = 1; row <= rowCount; ++row) total += rowSeconds(row) * fps * figures[row - 1].frameSeconds;
    return total;
}

// Each row's frame time as linear in the pixel count between the two sizes measured.
SizeFigures interpolated(const SizeFigures& large, const SizeFigures& small, Size size) {
    const double pixels = static_cast<double>(size.width) * size.height;
    const double big = static_cast<double>(measuredSizes[0].width) * measuredSizes[0].height;
    const double little = static_cast<double>(measuredSizes[1].width) * measuredSizes[1].height;
    const double share = (pixels - little) / (big - little);
    SizeFigures figures{};
    for (int row = 0; row < rowCount; ++row)
        figures[row].frameSeconds = small[row].frameSeconds + share * (large[row].frameSeconds - small[row].frameSeconds);
    return figures;
}

std::string duration(double seconds) {
    char text[32];
    const long whole = static_cast<long>(seconds + 0.5);
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: capture_bench CAPTURE [BEFORE_CAPTURE BEFORE_PICTURE_FRAG]\n");
        return 2;
    }
    startShow();
    const std::array<GLuint, rowCount> rows = rowPrograms();
    std::vector<Build> builds;
    if (argc == 4) builds.push_back({argv[2], buildQuietly(readText(argv[3]))});
    builds.push_back({argv[1], 0});
    const fs::path dir = fs::temp_directory_path() / ("drift_capture_bench_" + std::to_string(getpid()));

    std::printf("drift-capture, PNG frames of each row's middle, LP_NUM_THREADS=%s, quickest of %d runs\n",
                threadSetting().c_str(), repeats);
    std::printf("per build: frames/s, drawing ms a frame, share of the frame outside drawing%s\n",
                builds.size() == 2 ? "; then before, after and the speed-up" : "");
    std::vector<std::array<SizeFigures, 2>> figures(builds.size());
    for (std::size_t s = 0; s < std::size(measuredSizes); ++s) {
        const Size size = measuredSizes[s];
        std::printf("%d x %d\n  row  seconds      ", size.width, size.height);
        for (std::size_t b = 0; b < builds.size(); ++b) std::printf("  %-26s", builds.size() == 2 && b == 0 ? "before" : "after");
        std::printf("\n");
        for (int row = 1; row <= rowCount; ++row) {
            std::vector<RowFigures> measured;
            for (std::size_t b = 0; b < builds.size(); ++b) {
                RowFigures& rowFigures = figures[b][s][row - 1];
                const GLuint program = builds[b].fullProgram ? builds[b].fullProgram : rows[row - 1];
                rowFigures.drawSeconds = meanDrawSeconds(program, size, row);
                rowFigures.frameSeconds = captureFrameSeconds(builds[b].capture, size, row, rowFigures.drawSeconds, dir);
                measured.push_back(rowFigures);
            }
            printRow(row, measured);
            std::fflush(stdout);
        }
    }
    std::printf("whole show (0 to 180 s), estimated from the rows:\n");
    for (std::size_t b = 0; b < builds.size(); ++b) {
        const SizeFigures at720 = interpolated(figures[b][0], figures[b][1], {1280, 720});
        std::printf("  %-6s 1920x1080 at 60 frames/s: %s   1280x720 at 30 frames/s: %s\n",
                    builds.size() == 2 && b == 0 ? "before" : "after", duration(showSeconds(figures[b][0], 60)).c_str(),
                    duration(showSeconds(at720, 30)).c_str());
    }
    return 0;
}

// drift-capture's figures: frames per second of each schedule row at 1920 x 1080 and 480 x 270,
// the share of a frame's time that is not drawing, and the whole show's estimated capture time at
// 1080p60 and 720p30.
//
// A row's rate is measured on the executable as a user runs it (PNG frames of the row's middle,
// one block of music), from two runs of different lengths, so that start-up and the first
// frame's program build drop out. Its drawing time is measured in this process: the frame driver
// with the row's program and a finish, nothing read back. The rest of a frame's time is outside
// drawing (read-back, PNG, waits). The chores besides drawing (read-back, conversion, PNG file)
// are also timed one by one on a frame of the row. 720p30 is estimated from the two sizes
// measured, each row's frame time taken as linear in the pixel count.
//
// Usage: capture_bench CAPTURE [BEFORE_CAPTURE BEFORE_PICTURE_FRAG]
// With a second executable (for example a build of an earlier commit) and the picture program it
// embeds (its build's shaders/picture.frag), each figure is given for both, measured alternately
// in the same run. LP_NUM_THREADS is passed on to both and reported.

#include <fcntl.h>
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
#include "lib/child_process.h"
#include "lib/schedule.h"
#include "media/frame_files.h"
#include "offscreen/row_programs.h"
#include "platform.h"
#include "quiet_stdout.h"
#include "records.h"
#include "resources.h"

extern "C" void glFinish();

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

int rowCount() {
    return builtInSchedule().count();
}

double rowMiddle(int row) {
    return builtInSchedule().middle(row);
}

double rowSeconds(int row) {
    return builtInSchedule().row(row).end - builtInSchedule().row(row).start;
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

std::vector<GLuint> rowPrograms() {
    std::vector<GLuint> programs;
    for (int row = 1; row <= rowCount(); ++row) programs.push_back(buildQuietly(rowProgramSource(pictureSource, row)));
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

// One frame's drawing time; the first draw of a program at a size builds llvmpipe's code for it.
double drawnSeconds(GLuint program, Size size, double time) {
    use(program, size);
    return drawSeconds(time);
}

std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

double runSeconds(const std::string& capture, Size size, int row, int frames, const fs::path& dir) {
    fs::remove_all(dir);
    const double from = rowMiddle(row) - 0.5 * frames / captureFps;
    const std::vector<std::string> words = {capture, "--frames", dir.string(), "--from", decimal(from), "--to",
                                            decimal(from + static_cast<double>(frames) / captureFps),
                                            "--fps", std::to_string(captureFps), "--size",
                                            std::to_string(size.width) + "x" + std::to_string(size.height),
                                            "--audio-length", "0", "--quiet"};
    ChildStart start;
    start.streams.output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto begin = Clock::now();
    const pid_t pid = spawnChild(words, start);
    int status = 0;
    const bool ran = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double seconds = secondsSince(begin);
    if (start.streams.output >= 0) close(start.streams.output);
    fs::remove_all(dir);
    if (!ran) std::fprintf(stderr, "capture_bench: %s failed on row %d\n", capture.c_str(), row);
    return ran ? seconds : 0.0;
}

struct RowFigures {
    double frameSeconds = 0.0;
    double drawSeconds = 0.0;
};

// The work of a frame besides its drawing, on one thread: the read-back, its conversion to the
// picture and the PNG file.
struct Chores {
    double readBack = 0.0;
    double picture = 0.0;
    double png = 0.0;
    double total() const { return readBack + picture + png; }
};

Chores choresOfLastFrame(const fs::path& dir) {
    Chores chores;
    ReadBack frame{settings.renderWidth, settings.renderHeight, {}};
    auto start = Clock::now();
    frame.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    chores.readBack = secondsSince(start);
    start = Clock::now();
    const Picture picture = pictureOf(frame);
    chores.picture = secondsSince(start);
    fs::create_directories(dir);
    start = Clock::now();
    writePicturePng((dir / "frame.png").string(), picture);
    chores.png = secondsSince(start);
    fs::remove_all(dir);
    return chores;
}

// The builds are measured in turn within every repeat, so that a change in the machine's load
// touches them alike. Drawing: the mean over frames 1/60 s apart about the row's middle of each
// frame's quickest draw, after one unmeasured draw. Capture: seconds per frame from the quickest
// short and the quickest long run; the long run is sized from the drawing time.
std::vector<RowFigures> measureRow(const std::vector<Build>& builds, const std::vector<GLuint>& programs, Size size,
                                   int row, const fs::path& dir, Chores& chores) {
    const double first = rowMiddle(row) - 0.5 * drawnFrames / captureFps;
    std::vector<RowFigures> figures(builds.size());
    std::vector<std::vector<double>> quickest(builds.size(), std::vector<double>(drawnFrames, 1e9));
    for (const GLuint program : programs) drawnSeconds(program, size, first);
    for (int r = 0; r < repeats; ++r)
        for (std::size_t b = 0; b < builds.size(); ++b)
            for (int k = 0; k < drawnFrames; ++k)
                quickest[b][k] = std::min(quickest[b][k],
                                          drawnSeconds(programs[b], size, first + static_cast<double>(k) / captureFps));
    chores = choresOfLastFrame(dir);
    std::vector<int> frames(builds.size());
    std::vector<double> shorter(builds.size(), 1e9), longer(builds.size(), 1e9);
    for (std::size_t b = 0; b < builds.size(); ++b) {
        for (const double seconds : quickest[b]) figures[b].drawSeconds += seconds / drawnFrames;
        frames[b] = std::clamp(static_cast<int>(secondsPerMeasure / std::max(figures[b].drawSeconds, 0.005)),
                               shortRun + 4, mostFrames);
    }
    for (int r = 0; r < repeats; ++r)
        for (std::size_t b = 0; b < builds.size(); ++b) {
            shorter[b] = std::min(shorter[b], runSeconds(builds[b].capture, size, row, shortRun, dir));
            longer[b] = std::min(longer[b], runSeconds(builds[b].capture, size, row, frames[b], dir));
        }
    for (std::size_t b = 0; b < builds.size(); ++b)
        figures[b].frameSeconds = std::max(longer[b] - shorter[b], 1e-6) / (frames[b] - shortRun);
    return figures;
}

using SizeFigures = std::vector<RowFigures>;

// Outside drawing: for the frames measured, the capture's time less the drawing time; with every
// chore on the drawing thread, as in a build before the writer threads, the chores' share of
// drawing and chores.
void printRow(int row, const std::vector<RowFigures>& builds, const Chores& chores) {
    std::printf("  %2d  %5.0f-%3.0f", row, builtInSchedule().row(row).start, builtInSchedule().row(row).end);
    for (const RowFigures& figures : builds)
        std::printf("  %7.2f %7.1f %4.0f %%", 1.0 / figures.frameSeconds, 1000.0 * figures.drawSeconds,
                    100.0 * std::max(0.0, 1.0 - figures.drawSeconds / figures.frameSeconds));
    if (builds.size() == 2) std::printf("  x%5.2f", builds[0].frameSeconds / builds[1].frameSeconds);
    std::printf("  %5.1f %5.1f %5.1f  %4.1f %%\n", 1000.0 * chores.readBack, 1000.0 * chores.picture,
                1000.0 * chores.png, 100.0 * chores.total() / (builds[0].drawSeconds + chores.total()));
}

// The whole show (0 to 180 s) at the frame rate, from each row's seconds per frame.
double showSeconds(const SizeFigures& figures, int fps) {
    double total = 0.0;
    for (int row = 1; row <= rowCount(); ++row) total += rowSeconds(row) * fps * figures[row - 1].frameSeconds;
    return total;
}

// Each row's frame time as linear in the pixel count between the two sizes measured.
SizeFigures interpolated(const SizeFigures& large, const SizeFigures& small, Size size) {
    const double pixels = static_cast<double>(size.width) * size.height;
    const double big = static_cast<double>(measuredSizes[0].width) * measuredSizes[0].height;
    const double little = static_cast<double>(measuredSizes[1].width) * measuredSizes[1].height;
    const double share = (pixels - little) / (big - little);
    SizeFigures figures(large.size());
    for (std::size_t row = 0; row < figures.size(); ++row)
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
    const std::vector<GLuint> rows = rowPrograms();
    std::vector<Build> builds;
    if (argc == 4) builds.push_back({argv[2], buildQuietly(readText(argv[3]))});
    builds.push_back({argv[1], 0});
    const fs::path dir = fs::temp_directory_path() / ("drift_capture_bench_" + std::to_string(getpid()));

    std::printf("drift-capture, PNG frames of each row's middle, LP_NUM_THREADS=%s, quickest of %d runs\n",
                threadSetting().c_str(), repeats);
    std::printf("per build: frames/s, drawing ms a frame, share of the capture's frame time outside drawing;\n"
                "then a frame's chores besides drawing, each on one thread, and their share when all are on the\n"
                "drawing thread (the first build's drawing)\n");
    const std::array<SizeFigures, 2> unmeasured = {SizeFigures(rows.size()), SizeFigures(rows.size())};
    std::vector<std::array<SizeFigures, 2>> figures(builds.size(), unmeasured);
    for (std::size_t s = 0; s < std::size(measuredSizes); ++s) {
        const Size size = measuredSizes[s];
        std::printf("%d x %d\n  row  seconds ", size.width, size.height);
        for (std::size_t b = 0; b < builds.size(); ++b)
            std::printf("  %-22s", builds.size() == 2 && b == 0 ? "before: fps draw out" : "after: fps draw out");
        std::printf("%s  chores ms: read picture png, share\n", builds.size() == 2 ? "  speed-up" : "");
        for (int row = 1; row <= rowCount(); ++row) {
            std::vector<GLuint> programs;
            for (const Build& build : builds) programs.push_back(build.fullProgram ? build.fullProgram : rows[row - 1]);
            Chores chores;
            const std::vector<RowFigures> measured = measureRow(builds, programs, size, row, dir, chores);
            for (std::size_t b = 0; b < builds.size(); ++b) figures[b][s][row - 1] = measured[b];
            printRow(row, measured, chores);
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

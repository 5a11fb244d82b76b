// drift-capture from the outside (exit codes, files, an interrupted run, the MP4) and its frame
// clock in-process against the live show's 16 ms ticks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contact_sheet.h"
#include "frame_files.h"
#include "core.h"
#include "glsl_harness.h"
#include "headless.h"
#include "outputs.h"
#include "records.h"
#include "resources.h"
#include "schedule_rows.h"
#include "show_session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string capturePath = std::string(DRIFT_BINARY_DIR) + "/drift-capture";
constexpr std::size_t waveHeaderBytes = 44;
constexpr std::size_t oneBlockBytes = 512 * 512 * 4;

// Every directory the tests write lies under one per process, removed when the tests end.
fs::path processDirectory() {
    return fs::path(testing::TempDir()) / ("drift_capture_test_" + std::to_string(getpid()));
}

class RemoveProcessDirectory : public testing::Environment {
public:
    void TearDown() override { fs::remove_all(processDirectory()); }
};
const testing::Environment* const removeProcessDirectory =
    testing::AddGlobalTestEnvironment(new RemoveProcessDirectory);

fs::path freshDirectory(const std::string& name) {
    const fs::path dir = processDirectory() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Spawned {
    pid_t pid = -1;
    fs::path out;
    fs::path err;
};

// Starts drift-capture in its own process group with standard output and error in files.
Spawned spawnCapture(const std::vector<std::string>& arguments, const fs::path& logs,
                     const std::string& pathVariable = "") {
    Spawned spawned{-1, logs / "stdout.txt", logs / "stderr.txt"};
    std::vector<std::string> words = {capturePath};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (pathVariable.empty() || std::strncmp(*entry, "PATH=", 5) != 0) environment.emplace_back(*entry);
    if (!pathVariable.empty()) environment.push_back("PATH=" + pathVariable);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, spawned.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, spawned.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&spawned.pid, capturePath.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        spawned.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

struct Finished {
    int exitCode = -1;
    std::string out;
    std::string err;
};

Finished runCapture(const std::vector<std::string>& arguments, const fs::path& logs, const std::string& pathVariable = "") {
    const Spawned spawned = spawnCapture(arguments, logs, pathVariable);
    Finished run;
    int status = 0;
    if (spawned.pid > 0 && waitpid(spawned.pid, &status, 0) == spawned.pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.out = readText(spawned.out);
    run.err = readText(spawned.err);
    fs::remove(spawned.out);
    fs::remove(spawned.err);
    return run;
}

// Every file under dir, by path relative to it.
std::set<std::string> filesUnder(const fs::path& dir) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir).string());
    return files;
}

// Reads a PNG completely; an empty picture when the file is missing, truncated or broken.
Picture readPng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb = std::move(rgb);
    return picture;
}

Picture cut(const Picture& from, const Rect& rect) {
    Picture part{rect.width, rect.height, {}};
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const auto row = from.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * from.width + rect.x) * 3;
        part.rgb.insert(part.rgb.end(), row, row + rect.width * 3);
    }
    return part;
}

std::string timeList(const std::vector<double>& times) {
    std::ostringstream list;
    for (std::size_t i = 0; i < times.size(); ++i) list << (i ? "," : "") << times[i];
    return list.str();
}

std::string replaceDir(std::string text, const fs::path& dir) {
    for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, dir.string());
    return text;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream stream(line);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

TEST(CaptureArguments, EachBadArgumentGivesOneLineAndExitCodeTwoAndWritesNothing) {
    struct Case {
        std::string arguments;  // {d} is the run's empty output directory
        std::string says;
        bool withoutFfmpeg = false;
    };
    const std::vector<Case> cases = {
        {"--audio {d}/a.wav --bogus", "unknown argument '--bogus'"},
        {"--audio {d}/a.wav stray", "unknown argument 'stray'"},
        {"--audio", "--audio needs a value"},
        {"--audio {d}/a.wav --size", "--size needs a value"},
        {"--contact-sheet {d}/s.png --size 0x36", "--size needs WIDTHxHEIGHT"},
        {"--contact-sheet {d}/s.png --size 64x0", "--size needs WIDTHxHEIGHT"},
        {"--contact-sheet {d}/s.png --size 16385x36", "--size needs WIDTHxHEIGHT"},
        {"--contact-sheet {d}/s.png --size 64", "--size needs WIDTHxHEIGHT"},
        {"--contact-sheet {d}/s.png --size 64x-36", "--size needs WIDTHxHEIGHT"},
        {"--frames {d}/f --fps 0", "--fps needs a whole number"},
        {"--frames {d}/f --fps -30", "--fps needs a whole number"},
        {"--frames {d}/f --fps 29.97", "--fps needs a whole number"},
        {"--frames {d}/f --from -1", "--from needs a time"},
        {"--frames {d}/f --to 181", "--to needs a time"},
        {"--frames {d}/f --to abc", "--to needs a time"},
        {"--frames {d}/f --from nan", "--from needs a time"},
        {"--frames {d}/f --from 5 --to 2", "empty or reversed"},
        {"--frames {d}/f --from 5 --to 5", "empty or reversed"},
        {"--frames {d}/f --at 1,x", "--at needs times"},
        {"--frames {d}/f --at 1,,2", "--at needs times"},
        {"--frames {d}/f --at -0.5", "--at needs times"},
        {"--frames {d}/f --at 1 --from 0", "cannot be combined with --from"},
        {"--video {d}/v.mp4 --at 1", "cannot be combined with --video"},
        {"--video {d}/v.mp4 --size 65x36", "even width and height"},
        {"--audio {d}/a.wav --audio-length -2", "--audio-length needs a time"},
        {"--size 64x36 --fps 30", "nothing to capture"},
        {"--audio {d}/missing/a.wav", "cannot write '{d}/missing/a.wav'"},
        {"--audio {d}/a.wav --contact-sheet {d}", "cannot write '{d}'"},
        {"--frames /dev/null", "--frames needs a directory"},
        {"--audio {d}/a.wav --video {d}/v.mp4 --size 64x36", "needs ffmpeg on the PATH", true},
    };
    const fs::path logs = freshDirectory("bad_argument_logs");
    const fs::path emptyPath = freshDirectory("empty_path");
    for (const Case& bad : cases) {
        const fs::path dir = freshDirectory("bad_argument");
        const Finished run = runCapture(words(replaceDir(bad.arguments, dir)), logs, bad.withoutFfmpeg ? emptyPath : "");
        EXPECT_EQ(run.exitCode, 2) << bad.arguments;
        EXPECT_EQ(run.err.rfind("drift-capture: ", 0), 0u) << bad.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(replaceDir(bad.says, dir)), std::string::npos) << bad.arguments << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << bad.arguments << "\n" << run.err;
        EXPECT_EQ(run.out, "") << bad.arguments << ": no work before the arguments are checked";
        EXPECT_TRUE(fs::is_empty(dir)) << bad.arguments << " left a file behind";
    }
}

TEST(CaptureArguments, HelpNamesEveryOption) {
    const fs::path logs = freshDirectory("help");
    const Finished run = runCapture({"--help"}, logs);
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option : {"--audio", "--frames", "--video", "--size", "--fps", "--from", "--to", "--at",
                               "--contact-sheet", "--audio-length", "--quiet", "--help"})
        EXPECT_NE(run.out.find(std::string("  ") + option + " "), std::string::npos) << option;
}

constexpr int tileWidth = 64;
constexpr int tileHeight = 36;

std::vector<double> rowMiddles() {
    const auto middles = scheduleRowMiddles();
    return {middles.begin(), middles.end()};
}

// Captures at a small size with one render block of music into a fresh directory.
fs::path captureSmall(const std::string& name, const std::vector<std::string>& outputs) {
    const fs::path dir = freshDirectory(name);
    std::vector<std::string> arguments;
    for (const std::string& word : outputs) arguments.push_back(replaceDir(word, dir));
    const std::string size = std::to_string(tileWidth) + "x" + std::to_string(tileHeight);
    arguments.insert(arguments.end(), {"--size", size, "--audio-length", "0", "--quiet"});
    const fs::path logs = freshDirectory(name + "_logs");
    const Finished run = runCapture(arguments, logs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "--quiet prints nothing on standard error";
    return dir;
}

TEST(CaptureFiles, TwoCapturesOfTheSameFramesAreByteIdentical) {
    const std::vector<std::string> outputs = {"--audio", "{d}/soundtrack.wav", "--frames", "{d}/frames", "--at",
                                              "0,8.5,30,71.25,118", "--contact-sheet", "{d}/sheet.png"};
    const fs::path first = captureSmall("first", outputs);
    const fs::path second = captureSmall("second", outputs);
    const std::set<std::string> files = filesUnder(first);
    EXPECT_EQ(files.size(), 1u + 5u + 1u) << "the WAV, one PNG per --at time and the sheet";
    EXPECT_EQ(filesUnder(second), files);
    for (const std::string& file : files) EXPECT_EQ(readText(first / file), readText(second / file)) << file;
}

TEST(CaptureFiles, SoundtrackHoldsThePrecomputedBuffer) {
    const fs::path dir = captureSmall("soundtrack", {"--audio", "{d}/soundtrack.wav"});
    harness::openContext();
    const double audioLength = settings.audioLength;
    settings.audioLength = 0.0;
    precomputeSound();
    settings.audioLength = audioLength;
    const std::string wave = readText(dir / "soundtrack.wav");
    ASSERT_EQ(wave.size(), waveHeaderBytes + oneBlockBytes);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(std::memcmp(wave.data() + waveHeaderBytes, runState.sampleBuffer, oneBlockBytes), 0);
}

TEST(CaptureFiles, ContactSheetHasOneTilePerScheduleRowWithItsTimeUnderIt) {
    const std::vector<double> middles = rowMiddles();
    const fs::path dir =
        captureSmall("sheet", {"--frames", "{d}/frames", "--at", timeList(middles), "--contact-sheet", "{d}/sheet.png"});
    const SheetLayout layout = contactSheetLayout(tileWidth, tileHeight, static_cast<int>(middles.size()));
    const Picture sheet = readPng(dir / "sheet.png");
    ASSERT_EQ(sheet.width, layout.width);
    ASSERT_EQ(sheet.height, layout.height);
    ASSERT_EQ(layout.tiles.size(), middles.size());
    std::set<std::string> labels;
    for (std::size_t row = 0; row < middles.size(); ++row) {
        const Picture frame = readPng(frameFileName((dir / "frames").string(), static_cast<long>(row)));
        EXPECT_EQ(cut(sheet, layout.tiles[row]).rgb, frame.rgb) << "tile " << row << " is the frame at "
                                                                << middles[row] << " s";
        const Picture label = cut(sheet, layout.labels[row]);
        EXPECT_NE(std::adjacent_find(label.rgb.begin(), label.rgb.end(), std::not_equal_to<>()), label.rgb.end())
            << "row " << row << " has no time written under it";
        labels.insert(std::string(label.rgb.begin(), label.rgb.end()));
    }
    EXPECT_EQ(labels.size(), middles.size()) << "every tile has its own time";
}

TEST(CaptureFiles, AFrameIsTheSameWhetherCapturedAloneOrInARange) {
    const fs::path alone = captureSmall("alone", {"--frames", "{d}", "--at", "0.5"});
    const fs::path range = captureSmall("range", {"--frames", "{d}", "--from", "0", "--to", "1", "--fps", "10"});
    EXPECT_EQ(filesUnder(range).size(), 10u) << "frames from 0 s up to 1 s at 10 per second";
    const Picture single = readPng(alone / "frame-000000.png");
    ASSERT_EQ(single.width, tileWidth);
    EXPECT_EQ(single.rgb, readPng(range / "frame-000005.png").rgb);
}

TEST(CaptureProgress, ShowsFramesRateAndTimeLeftThenWhereTheFilesAre) {
    const fs::path dir = freshDirectory("progress");
    const fs::path logs = freshDirectory("progress_logs");
    const Finished run =
        runCapture({"--frames", dir.string(), "--at", "0,1,2", "--size", "64x36", "--audio-length", "0"}, logs);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("3/3 frames"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" frames/s "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("0:00 left"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("drift-capture: wrote " + dir.string() + "\n"), std::string::npos) << run.err;
}

bool onPath(const char* program) {
    return !findOnPath(program).empty();
}

TEST(CaptureInterrupted, KilledRunLeavesNoFileUnderAFinalName) {
    const fs::path dir = freshDirectory("killed");
    std::vector<std::string> arguments = {"--frames", (dir / "frames").string(), "--contact-sheet",
                                          (dir / "sheet.png").string(), "--audio", (dir / "soundtrack.wav").string(),
                                          "--size", "64x36", "--audio-length", "0", "--quiet"};
    const bool withVideo = onPath("ffmpeg");
    if (withVideo) arguments.insert(arguments.end(), {"--video", (dir / "show.mp4").string()});
    const fs::path logs = freshDirectory("killed_logs");
    const Spawned spawned = spawnCapture(arguments, logs);
    ASSERT_GT(spawned.pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!fs::exists(dir / "frames" / "frame-000003.png") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(-spawned.pid, SIGKILL);
    int status = 0;
    waitpid(spawned.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the capture ended before it could be killed:\n" << readText(spawned.err);

    EXPECT_FALSE(fs::exists(dir / "sheet.png"));
    EXPECT_FALSE(fs::exists(dir / "show.mp4"));
    if (fs::exists(dir / "soundtrack.wav")) {
        EXPECT_EQ(fs::file_size(dir / "soundtrack.wav"), waveHeaderBytes + oneBlockBytes);
    }
    for (const std::string& file : filesUnder(dir / "frames")) {
        if (file.size() < 4 || file.substr(file.size() - 4) != ".png") continue;
        EXPECT_EQ(readPng(dir / "frames" / file).width, 64) << file << " is not a complete PNG";
    }
}

std::string probe(const fs::path& video, const std::string& stream, const std::string& entries) {
    const std::string command = "ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" +
                                entries + " -of default=noprint_wrappers=1 '" + video.string() + "'";
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

double probedValue(const std::string& probed, const std::string& key) {
    const std::size_t at = probed.find(key + "=");
    return at == std::string::npos ? -1.0 : std::atof(probed.c_str() + at + key.size() + 1);
}

TEST(CaptureVideo, TwoSecondsHoldTheirFramesAndTheSoundtrack) {
    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const fs::path dir = freshDirectory("video");
    const fs::path video = dir / "show.mp4";
    const Finished run = runCapture({"--video", video.string(), "--from", "1", "--to", "3", "--size", "64x36",
                                "--audio-length", "0", "--quiet"},
                               dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesUnder(dir), std::set<std::string>{"show.mp4"}) << "the partial files are gone";

    const std::string pictures = probe(video, "v:0", "nb_read_frames,width,height");
    EXPECT_EQ(probedValue(pictures, "nb_read_frames"), 120) << pictures;
    EXPECT_EQ(probedValue(pictures, "width"), 64) << pictures;
    EXPECT_EQ(probedValue(pictures, "height"), 36) << pictures;
    const std::string sound = probe(video, "a:0", "duration,sample_rate,channels");
    EXPECT_NEAR(probedValue(sound, "duration"), 2.0, 0.05) << sound;
    EXPECT_EQ(probedValue(sound, "sample_rate"), 44100) << sound;
    EXPECT_EQ(probedValue(sound, "channels"), 2) << sound;
}

// The meter's state after a frame, and a sample buffer with bursts of sound: 0.2 s loud enough
// for a full level, then 0.13 s of silence, over and over.
struct Meter {
    float levelHistory[3];
    float beatCounter;
    bool operator==(const Meter& other) const {
        return std::equal(levelHistory, levelHistory + 3, other.levelHistory) && beatCounter == other.beatCounter;
    }
};

Meter meterNow() {
    return {{runState.levelHistory[0], runState.levelHistory[1], runState.levelHistory[2]}, runState.beatCounter};
}

void PrintTo(const Meter& meter, std::ostream* out) {
    *out << "levels (" << meter.levelHistory[0] << ", " << meter.levelHistory[1] << ", " << meter.levelHistory[2]
         << "), beats " << meter.beatCounter;
}

// A stand-in picture program with the show's six inputs: the meter needs the frame driver's
// tick, not the scenes.
const char* const plainPicture = R"(#version 130
uniform sampler2D iFont;
uniform float iFontWidth, iScale, iNBeats, iTime;
uniform vec2 iResolution;
void main() { gl_FragColor = vec4(iScale, iNBeats / 1000., iTime / 180., 1.); }
)";

class CaptureMeter : public testing::Test {
protected:
    static constexpr int liveTicks = 400;
    static inline std::vector<std::uint8_t> bursts;
    static inline std::vector<Meter> live;  // after live tick k, at index k

    static void SetUpTestSuite() {
        harness::openContext();
        buildProgram(plainPicture, ProgramKind::Picture);
        lookUpPictureUniforms();
        const int frames = 8 * 44100;
        bursts.resize(static_cast<std::size_t>(frames) * 4);
        for (int frame = 0; frame < frames; ++frame) {
            const bool loud = frame % 14553 < 8820;
            const unsigned word = loud ? 16384 + 1000 : 16384;
            for (int channel = 0; channel < 2; ++channel) {
                bursts[frame * 4 + channel * 2] = word & 0xff;
                bursts[frame * 4 + channel * 2 + 1] = word >> 8;
            }
        }
        useBursts();
        std::fill_n(runState.levelHistory, 3, 0.0f);
        runState.beatCounter = 0.0f;
        live.assign(1, meterNow());
        for (int tick = 1; tick <= liveTicks; ++tick) {
            headlessSetClock(liveTickTime(tick));
            handleTimerTick();
            live.push_back(meterNow());
        }
    }

    static void useBursts() {
        runState.sampleBuffer = bursts.data();
        runState.sampleFrameCount = static_cast<std::int32_t>(bursts.size() / 4);
        runState.startTime = 0.0;
    }

    void SetUp() override { useBursts(); }
};

TEST_F(CaptureMeter, AFrameAtATickOfTheLiveShowSeesTheLiveMeter) {
    ASSERT_GT(live.back().beatCounter, 20.0f) << "the bursts must drive the beat counter for this test to mean much";
    LiveTicks ticks;
    for (int tick : {1, 2, 3, 4, 40, 41, 42, 250, 100, 101, 399, 400, 7}) {
        captureFrame(ticks, liveTickTime(tick));
        EXPECT_EQ(meterNow(), live[tick]) << "frame at tick " << tick;
    }
}

TEST_F(CaptureMeter, AFrameDoesNotDependOnTheFramesCapturedBeforeIt) {
    for (const int fps : {60, 24, 125}) {
        LiveTicks sequence;
        for (int frame = 0; frame <= 5 * fps; ++frame) {
            const double time = static_cast<double>(frame) / fps;
            captureFrame(sequence, time);
            const Meter inSequence = meterNow();
            if (frame % 7 != 0 && frame != 5 * fps) continue;
            LiveTicks alone;
            captureFrame(alone, time);
            EXPECT_EQ(inSequence, meterNow()) << "frame " << frame << " at " << fps << " frames per second";
        }
    }
}

}  // namespace

// drift-capture from the outside (exit codes, files, an interrupted run, the MP4) and its frame
// clock in-process against the live show's 16 ms ticks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_options.h"
#include "capture/memory_estimate.h"
#include "common/outputs.h"
#include "common/stop_signals.h"
#include "core.h"
#include "glsl_harness.h"
#include "headless.h"
#include "lib/schedule.h"
#include "media/contact_sheet.h"
#include "media/frame_files.h"
#include "media/video_pipe.h"
#include "offscreen/show_session.h"
#include "records.h"
#include "resources.h"
#include "support/capture_runs.h"
#include "support/png_read.h"
#include "support/program_runs.h"

namespace {

namespace fs = std::filesystem;
using namespace program_runs;

// AddressSanitizer reserves terabytes of shadow memory, so its builds cannot start under ulimit -v.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressLimitsWork = false;
#else
constexpr bool addressLimitsWork = true;
#endif
// The sound tests compare everything after these bytes with raw 16-bit samples, so the WAV header
// has to be exactly this long and the samples must start right behind it.
constexpr std::size_t waveHeaderBytes = 44;
constexpr std::size_t oneBlockBytes = 512 * 512 * 4;

// Copies a rectangle out of a picture one row at a time, three bytes to the pixel. The rectangle
// must lie wholly inside the picture, since nothing is clipped here. With a picture 200 wide and a
// rectangle at x 10, y 2, the first row starts at byte (2 * 200 + 10) * 3 = 1230. The cast makes
// the product 64 bits wide before it can overflow an int on a large sheet.
Picture cut(const Picture& from, const Rect& rect) {
    Picture part{rect.width, rect.height, {}};
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const auto row = from.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * from.width + rect.x) * 3;
        part.rgb.insert(part.rgb.end(), row, row + rect.width * 3);
    }
    return part;
}

// Joins times with commas and no blanks, as --at reads them. The stream's default precision keeps
// six significant digits, so 134.16 passes unchanged but 100.12345 becomes 100.123. The capture
// sees the rounded time, so compare its frames with others taken from the same text.
std::string timeList(const std::vector<double>& times) {
    std::ostringstream list;
    for (std::size_t i = 0; i < times.size(); ++i) list << (i ? "," : "") << times[i];
    return list.str();
}

// A command line written with {d} for the run's empty output directory and {_} for a blank inside
// a word, split into its words.
std::vector<std::string> commandWords(const std::string& line, const fs::path& dir) {
    // The mark is turned into a blank after the line has been split, because a real blank would
    // split the word. So '1,{_}2' stays one word and reaches the program as '1, 2'.
    const std::string blank = "{_}";
    std::vector<std::string> split;
    for (const std::string& word : words(replaceDir(line, dir))) {
        std::string spaced;
        // The step is three characters over a mark and one over anything else, so a word may hold
        // several marks or have one at either end.
        for (std::size_t at = 0; at < word.size();) {
            const bool isBlank = word.compare(at, blank.size(), blank) == 0;
            spaced += isBlank ? ' ' : word[at];
            at += isBlank ? blank.size() : 1;
        }
        split.push_back(spaced);
    }
    return split;
}

// Runs the program once for each row and holds each refusal to the same contract: exit code 2, one
// line on standard error that starts with the tool's name, nothing on standard output and an
// output directory still empty. A new option's bad values belong in this table.
TEST(CaptureArguments, EachBadArgumentGivesOneLineAndExitCodeTwoAndWritesNothing) {
    struct Case {
        std::string arguments;  // as commandWords reads it
        // A part of the expected line, not the whole of it. {d} is replaced here too, so a message
        // that quotes a path can be checked in full.
        std::string says;
        // Runs with a PATH that holds just an empty directory, so that looking up ffmpeg fails
        // even on a machine that has it.
        bool withoutFfmpeg = false;
        // Zero means no limit. A row with a limit is passed over in builds where addressLimitsWork
        // is false.
        long addressSpaceLimitKb = 0;
    };
    // The limit is counted in units of 1024 bytes, so a gigabyte is 1024 * 1024 of them and the 8
    // GB row passes 8,388,608.
    constexpr long gigabyteKb = 1024 * 1024;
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
        {"--frames {d}/f --from 5 --to 5.00000000001", "the time range holds no frame at 60 frames/s"},
        {"--video {d}/v.mp4 --to 0.0000000001 --fps 1", "the time range holds no frame at 1 frames/s"},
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
        // Small and short, so that a capture wrongly let through ends soon.
        {"--audio {d}/same.out --contact-sheet {d}/same.out --size 64x36 --audio-length 0",
         "--audio and --contact-sheet name the same file"},
        {"--audio {d}/same.out --video {d}/./same.out --size 64x36 --to 0.1 --audio-length 0",
         "--audio and --video name the same file"},
        {"--audio-centred {d}/no/../c.wav --audio {d}/c.wav --audio-length 0",
         "--audio and --audio-centred name the same file"},
        {"--video {d}/v.mp4 --contact-sheet {d}//v.mp4 --size 64x36 --to 0.1 --audio-length 0",
         "--video and --contact-sheet name the same file"},
        {"--frames {d}/f --audio {d}/f --size 64x36 --to 0.1 --audio-length 0", "--frames and --audio name the same path"},
        {"--frames {d}/out/ --video {d}/out --size 64x36 --to 0.1 --audio-length 0",
         "--frames and --video name the same path"},
        {"--frames {d}/f --contact-sheet {d}/f/frame-000002.png --size 64x36 --to 0.1 --audio-length 0",
         "would be one of the frames of --frames"},
        {"--contact-sheet {d}/s.png --size 16384x16384", "the contact sheet", false, 8 * gigabyteKb},
        {"--frames {d}/f --size 16384x16384", "the address-space limit allows", false, 4 * gigabyteKb},
        // Every number is the whole word, with no blank around it.
        {"--contact-sheet {d}/s.png --size {_}8x8", "--size needs WIDTHxHEIGHT, each 1 to 16384, got ' 8x8'"},
        {"--contact-sheet {d}/s.png --size 8x8{_}", "--size needs WIDTHxHEIGHT"},
        {"--contact-sheet {d}/s.png --size 8x{_}8", "--size needs WIDTHxHEIGHT"},
        {"--frames {d}/f --fps {_}2", "--fps needs a whole number from 1 to 1000, got ' 2'"},
        {"--frames {d}/f --fps 2{_}", "--fps needs a whole number"},
        {"--frames {d}/f --from {_}1", "--from needs a time in seconds from 0 to 180, got ' 1'"},
        {"--frames {d}/f --to 2{_}", "--to needs a time"},
        {"--frames {d}/f --from 0x10", "--from needs a time in seconds from 0 to 180, got '0x10'"},
        {"--frames {d}/f --at 1,{_}2", "--at needs times in seconds from 0 to 180, separated by commas"},
        {"--audio {d}/a.wav --audio-length {_}2", "--audio-length needs a time"},
        {"--frames {d}/f --segment {_}1/4", "--segment needs K/N"},
        // One capture split into segments.
        {"--frames {d}/f --segment 0/4", "--segment needs K/N, whole numbers with 1 <= K <= N, got '0/4'"},
        {"--frames {d}/f --segment 5/4", "--segment needs K/N"},
        {"--frames {d}/f --segment 1/0", "--segment needs K/N"},
        {"--frames {d}/f --segment 4", "--segment needs K/N"},
        {"--frames {d}/f --segment 1/", "--segment needs K/N"},
        {"--frames {d}/f --segment /4", "--segment needs K/N"},
        {"--frames {d}/f --segment -1/4", "--segment needs K/N"},
        {"--frames {d}/f --segment +1/4", "--segment needs K/N"},
        {"--frames {d}/f --segment 1/4/2", "--segment needs K/N"},
        {"--frames {d}/f --segment 1.0/4", "--segment needs K/N"},
        {"--frames {d}/f --segment a/b", "--segment needs K/N"},
        {"--frames {d}/f --segment 1/99999999999999999999", "--segment needs K/N"},
        {"--frames {d}/f --segment", "--segment needs a value"},
        // The EGL device.
        {"--frames {d}/f --device 99", "no EGL device 99: there "},
        {"--frames {d}/f --device x", "--device needs list, surfaceless or a device number, got 'x'"},
        {"--frames {d}/f --device -1", "--device needs list, surfaceless or a device number"},
        {"--frames {d}/f --at 1,2 --segment 1/2",
         "--segment splits a --from/--to range and cannot be combined with --at"},
        {"--audio {d}/a.wav --segment 1/2", "--segment splits the frames: give --frames or --video"},
        {"--frames {d}/f --from 0 --to 0.3 --fps 10 --segment 1/4", "--segment cannot split 3 frames into 4 parts"},
        // The join's own command line, and what it checks before reading the segments' pictures.
        {"--join", "--join needs a value"},
        {"--join {d}/out.mp4", "--join needs the segment files after the output"},
        {"--join {d}/out.mp4 {d}/s.mp4 --fps 30", "--join takes only the segment files and --quiet, got '--fps'"},
        {"--frames {d}/f --join {d}/out.mp4 {d}/s.mp4",
         "--join takes only the segment files and --quiet, got '--frames'"},
        {"--join {d}/out.mp4 --join {d}/other.mp4 {d}/s.mp4", "--join is given twice"},
        {"--join {d}/out.mp4 {d}/missing.mp4", "cannot read segment '{d}/missing.mp4': No such file or directory"},
        {"--join {d}/out.mp4 {d}", "segment '{d}' is not a file"},
        {"--join {d}/out.mp4 {d}/out.mp4", "'{d}/out.mp4' is both a segment and the output"},
        {"--join {d}/missing/out.mp4 {d}/s.mp4", "cannot write '{d}/missing/out.mp4'"},
        {"--join {d}/out.mp4 {d}/s.mp4", "--join needs ffmpeg on the PATH", true},
    };
    const fs::path logs = freshDirectory("bad_argument_logs");
    const fs::path emptyPath = freshDirectory("empty_path");
    // The output directory is made anew for each row, so a file left by one bad command line
    // cannot be blamed on the next.
    for (const Case& bad : cases) {
        if (bad.addressSpaceLimitKb > 0 && !addressLimitsWork) continue;
        const fs::path dir = freshDirectory("bad_argument");
        const Finished run = runCapture(commandWords(bad.arguments, dir), logs,
                                        bad.withoutFfmpeg ? emptyPath.string() : "", bad.addressSpaceLimitKb);
        EXPECT_EQ(run.exitCode, 2) << bad.arguments;
        // rfind with position 0 can match at the start alone, so this is a test for a prefix. The
        // same form is used throughout these tests.
        EXPECT_EQ(run.err.rfind("drift-capture: ", 0), 0u) << bad.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(replaceDir(bad.says, dir)), std::string::npos) << bad.arguments << "\n" << run.err;
        // Counting line ends also catches a usage text or a second message printed after the right
        // one, which the search for a part of the line would let through.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << bad.arguments << "\n" << run.err;
        EXPECT_EQ(run.out, "") << bad.arguments << ": no work before the arguments are checked";
        // This covers directories as well as files: a row with '--frames {d}/f' fails here if the
        // frames folder was made before the arguments were refused.
        EXPECT_TRUE(fs::is_empty(dir)) << bad.arguments << " left a file behind";
    }
}

TEST(CaptureArguments, HelpNamesEveryOption) {
    const fs::path logs = freshDirectory("help");
    const Finished run = runCapture({"--help"}, logs);
    EXPECT_EQ(run.exitCode, 0);
    // Each name is looked for with two blanks before it and one after. The blank after it keeps
    // '--audio' from being satisfied by '--audio-centred' or '--audio-length', so each option
    // needs an entry of its own.
    for (const char* option : {"--audio", "--audio-centred", "--frames", "--video", "--size", "--fps", "--from", "--to",
                               "--at", "--contact-sheet", "--audio-length", "--quiet", "--help", "--segment K/N",
                               "--join OUT.mp4 SEG...", "--device N", "--device surfaceless", "--device list"})
        EXPECT_NE(run.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    for (const char* value : {"(default 180)", "(default 134.16)", "each side 1 to 16384", "16 ms ticks"})
        EXPECT_NE(run.out.find(value), std::string::npos) << value;
}

// Small tiles keep the many runs short. Both sides are even, because --video refuses an odd width
// or height.
constexpr int tileWidth = 64;
constexpr int tileHeight = 36;

// Schedule rows are numbered from 1 to count() inclusive, while the vector starts at 0: the middle
// of row 1 is element 0.
std::vector<double> rowMiddles() {
    std::vector<double> middles;
    for (int row = 1; row <= builtInSchedule().count(); ++row) middles.push_back(builtInSchedule().middle(row));
    return middles;
}

// The middles of the rows that show these, as an --at list.
std::string middlesOf(const std::vector<std::string>& shows) {
    // The times keep the order of the names given, and that order decides the frame numbers: the
    // first name becomes frame 0 whatever its place in the show.
    std::vector<double> middles;
    for (const std::string& what : shows) middles.push_back(builtInSchedule().middle(builtInSchedule().rowShowing(what)));
    return timeList(middles);
}

// Captures at a small size with one render block of music into a fresh directory.
fs::path captureSmall(const std::string& name, const std::vector<std::string>& outputs) {
    const fs::path dir = freshDirectory(name);
    std::vector<std::string> arguments;
    // Each word may hold {d}, which becomes this run's own directory. Two calls with the same list
    // therefore write the same file names into different places, which is what lets the tests
    // compare them file by file.
    for (const std::string& word : outputs) arguments.push_back(replaceDir(word, dir));
    const std::string size = std::to_string(tileWidth) + "x" + std::to_string(tileHeight);
    // These come after the caller's own words, so a caller must not give a size, an audio length
    // or --quiet itself.
    arguments.insert(arguments.end(), {"--size", size, "--audio-length", "0", "--quiet"});
    const fs::path logs = freshDirectory(name + "_logs");
    const Finished run = runCapture(arguments, logs);
    // These are EXPECT checks because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns a path. After a failed run the caller still gets the
    // directory and goes on, so its own file checks may fail as well.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "--quiet prints nothing on standard error";
    EXPECT_EQ(run.out, "") << "--quiet prints nothing on standard output, not even the compile report";
    return dir;
}

// Mesa lists its software device beside any GPU: drawn on by number it gives the very frames of
// the surfaceless display that the tests pin, and --device list names it with its renderer.
TEST(CaptureDevices, MesasSoftwareDeviceDrawsTheSurfacelessDisplaysFrames) {
    // The place of a device in this list is the number that --device takes, so the test and the
    // program must see the devices in the same order.
    const std::vector<EglDeviceFacts> devices = headlessDevices();
    const auto software = std::find_if(devices.begin(), devices.end(), [](const EglDeviceFacts& device) {
        return device.extensions.find("EGL_MESA_device_software") != std::string::npos;
    });
    // Without Mesa's software device there is nothing to compare, so the test is skipped and does
    // not fail on such a machine.
    if (software == devices.end()) GTEST_SKIP() << "EGL lists no Mesa software device here";
    const std::string number = std::to_string(software - devices.begin());

    const Finished list = runCapture({"--device", "list"}, freshDirectory("device_list"));
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // The line end in front anchors the number: device 1 cannot be found inside the line of device
    // 11. It also means that some line has to come before the first device in the listing.
    const std::size_t line = list.out.find("\n" + number + "  software  ");
    ASSERT_NE(line, std::string::npos) << list.out;
    // The match begins on the line end before the device's line, so the search for the line's own
    // end starts one character later. Otherwise it would find the same line end again and cut out
    // nothing.
    EXPECT_TRUE(isSoftwareRenderer(list.out.substr(line, list.out.find('\n', line + 1) - line).c_str())) << list.out;

    const std::vector<std::string> frames = {"--frames", "{d}/frames", "--at",
                                             middlesOf({"spiral scene", "terrain", "sphere lattice", "cell walls"})};
    // The two command lines differ in --device alone, so any difference in the files comes from
    // the device chosen.
    std::vector<std::string> onDevice = {"--device", number};
    onDevice.insert(onDevice.end(), frames.begin(), frames.end());
    const fs::path surfaceless = captureSmall("surfaceless", frames);
    const fs::path device = captureSmall("software_device", onDevice);
    const std::set<std::string> files = filesUnder(surfaceless);
    EXPECT_EQ(files.size(), 4u);
    // The sets of names are compared before the bytes, because the loop below walks the
    // surfaceless files alone and would not notice an extra file from the device.
    EXPECT_EQ(filesUnder(device), files);
    for (const std::string& file : files) EXPECT_EQ(readText(device / file), readText(surfaceless / file)) << file;
}

// Without --quiet a capture names its renderer in one line on standard error, and on a CPU
// rasteriser says that a GPU would be much faster.
TEST(CaptureDevices, ACaptureNamesItsRendererOnceUnlessQuiet) {
    // Asks for a sound file, a frame and a contact sheet at once, so that several kinds of work
    // are under way and each could name the renderer again.
    const fs::path dir = freshDirectory("renderer_line");
    const Finished run = runCapture({"--audio", (dir / "a.wav").string(), "--frames", (dir / "frames").string(),
                                     "--at", "30", "--contact-sheet", (dir / "sheet.png").string(), "--size",
                                     "64x36", "--audio-length", "0"},
                                    freshDirectory("renderer_line_logs"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string lead = "drift-capture: drawing with ";
    const std::size_t start = run.err.find(lead);
    ASSERT_NE(start, std::string::npos) << run.err;
    // The second search starts one character after the first hit, so it finds a repeat and not the
    // same line.
    EXPECT_EQ(run.err.find(lead, start + 1), std::string::npos) << "one line: " << run.err;
    // Cuts out what stands between the lead and the line's end. The length is the distance from
    // the start of the lead to the line end, less the lead itself.
    const std::string line = run.err.substr(start + lead.size(), run.err.find('\n', start) - start - lead.size());
    const std::string hint = ", a CPU rasteriser: a GPU would be much faster";
    // The first test keeps the subtraction in the second from wrapping around when the line is
    // shorter than the hint. It asks for strictly longer, so a hint with no renderer name before
    // it does not count as hinted.
    const bool hinted = line.size() > hint.size() && line.compare(line.size() - hint.size(), hint.size(), hint) == 0;
    const std::string renderer = hinted ? line.substr(0, line.size() - hint.size()) : line;
    EXPECT_FALSE(renderer.empty()) << line;
    // Checks both directions: a software renderer without the hint fails, and so does a GPU with
    // it. The hint is cut off first, so that the program's own words cannot influence the check.
    EXPECT_EQ(hinted, isSoftwareRenderer(renderer.c_str())) << line;
}

// The core's fatal line carries the tool's name, not the show's.
TEST(CaptureDevices, WithoutOpenGl30ItSaysSoInItsOwnNameAndWritesNothing) {
    // The override makes Mesa report OpenGL 2.1, below the 3.0 that is needed. The arguments
    // themselves are good, which is why the exit code is 1 and not the 2 of a refused command
    // line. Even a run for sound alone needs the context.
    const fs::path dir = freshDirectory("old_opengl");
    const Finished run = runProgram({"env", "MESA_GL_VERSION_OVERRIDE=2.1", capturePath, "--audio",
                                     (dir / "a.wav").string(), "--audio-length", "0", "--quiet"},
                                    freshDirectory("old_opengl_logs"));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.rfind("drift-capture: needs an OpenGL 3.0 compatibility context", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(fs::is_empty(dir));
}

// Two separate processes draw the same five times. Comparing the PNG files as bytes and not as
// pixels also holds the encoder to a fixed result: a time stamp written into a file would fail
// here.
TEST(CaptureFiles, TwoCapturesOfTheSameFramesAreByteIdentical) {
    const std::vector<std::string> outputs = {
        "--audio", "{d}/soundtrack.wav", "--frames", "{d}/frames", "--at",
        middlesOf({"text card 1", "spiral scene", "terrain", "cell pillars", "logo outro"}), "--contact-sheet",
        "{d}/sheet.png"};
    const fs::path first = captureSmall("first", outputs);
    const fs::path second = captureSmall("second", outputs);
    const std::set<std::string> files = filesUnder(first);
    EXPECT_EQ(files.size(), 1u + 5u + 1u) << "the WAV, one PNG per --at time and the sheet";
    EXPECT_EQ(filesUnder(second), files);
    for (const std::string& file : files) EXPECT_EQ(readText(first / file), readText(second / file)) << file;
}

// Ties the WAV to the in-process precompute: the bytes after the header must be the buffer itself,
// with no scaling, dither or change of byte order.
TEST(CaptureFiles, SoundtrackHoldsThePrecomputedBuffer) {
    const fs::path dir = captureSmall("soundtrack", {"--audio", "{d}/soundtrack.wav"});
    harness::openContext();
    // The settings are global and shared by the tests in this process, so the length is put back
    // after the precompute. A later test would otherwise run with a soundtrack of one block.
    const double audioLength = settings.audioLength;
    settings.audioLength = 0.0;
    precomputeSound();
    settings.audioLength = audioLength;
    const std::string wave = readText(dir / "soundtrack.wav");
    // An ASSERT, because the comparison below reads a whole block from the file's text and would
    // run past its end if the file were short.
    ASSERT_EQ(wave.size(), waveHeaderBytes + oneBlockBytes);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(std::memcmp(wave.data() + waveHeaderBytes, runState.sampleBuffer, oneBlockBytes), 0);
}

// Captures the middle of each schedule row both as separate frames and as a sheet in one run, then
// cuts the sheet apart with the layout function that the program shares. Each tile must equal its
// frame pixel for pixel, so the sheet may not scale or blend its tiles.
TEST(CaptureFiles, ContactSheetHasOneTilePerScheduleRowWithItsTimeUnderIt) {
    const std::vector<double> middles = rowMiddles();
    const fs::path dir =
        captureSmall("sheet", {"--frames", "{d}/frames", "--at", timeList(middles), "--contact-sheet", "{d}/sheet.png"});
    const SheetLayout layout = contactSheetLayout(tileWidth, tileHeight, static_cast<int>(middles.size()));
    const Picture sheet = readPng(dir / "sheet.png");
    // The three size checks are ASSERTs because the loop cuts rectangles at places taken from the
    // layout, and those must lie inside the picture that was read.
    ASSERT_EQ(sheet.width, layout.width);
    ASSERT_EQ(sheet.height, layout.height);
    ASSERT_EQ(layout.tiles.size(), middles.size());
    std::set<std::string> labels;
    for (std::size_t row = 0; row < middles.size(); ++row) {
        // Frames of an --at list are numbered from 0 in the order of the list, so the element's
        // index is also the file's number.
        const Picture frame = readPng(frameFileName((dir / "frames").string(), static_cast<long>(row)));
        EXPECT_EQ(cut(sheet, layout.tiles[row]).rgb, frame.rgb) << "tile " << row << " is the frame at "
                                                                << middles[row] << " s";
        const Picture label = cut(sheet, layout.labels[row]);
        // Looks for two neighbouring bytes that differ. A label area of one flat grey has none, so
        // finding a pair shows that something is drawn there.
        EXPECT_NE(std::adjacent_find(label.rgb.begin(), label.rgb.end(), std::not_equal_to<>()), label.rgb.end())
            << "row " << row << " has no time written under it";
        // The pixels serve as the key, so no text has to be read from the picture. Two labels that
        // look alike fall together in the set, and the count after the loop comes out too small.
        labels.insert(std::string(label.rgb.begin(), label.rgb.end()));
    }
    EXPECT_EQ(labels.size(), middles.size()) << "every tile has its own time";
}

// At 10 frames per second, frame 5 stands at 5 / 10 = 0.5 s, the very time of the single capture.
// Equal pixels show that the four moments between 0 s and 0.5 s that were drawn first leave no
// trace in it.
TEST(CaptureFiles, AFrameIsTheSameWhetherCapturedAloneOrInARange) {
    const fs::path alone = captureSmall("alone", {"--frames", "{d}", "--at", "0.5"});
    const fs::path range = captureSmall("range", {"--frames", "{d}", "--from", "0", "--to", "1", "--fps", "10"});
    // The end of the range is left out: 0 to 1 s gives the frames at 0.0 up to 0.9, ten and not
    // eleven.
    EXPECT_EQ(filesUnder(range).size(), 10u) << "frames from 0 s up to 1 s at 10 per second";
    const Picture single = readPng(alone / "frame-000000.png");
    ASSERT_EQ(single.width, tileWidth);
    EXPECT_EQ(single.rgb, readPng(range / "frame-000005.png").rgb);
}

TEST(CaptureProgress, ShowsFramesRateAndTimeLeftThenWhereTheFilesAre) {
    const fs::path dir = freshDirectory("progress");
    const fs::path logs = freshDirectory("progress_logs");
    // Runs without --quiet, because the progress and the closing line under test are what that
    // option silences.
    const Finished run =
        runCapture({"--frames", dir.string(), "--at", "0,1,2", "--size", "64x36", "--audio-length", "0"}, logs);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("3/3 frames"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" frames/s "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("0:00 left"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("drift-capture: wrote " + dir.string() + "\n"), std::string::npos) << run.err;
}

// SIGKILL cannot be caught, so no cleanup code of the program runs. Whatever stands under a final
// name at that moment has to be complete already, which holds only when files are written under
// another name first and then renamed.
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
    // Frame 3 shows that the capture is in the midst of its work, with the sheet and the video
    // still open. The range has no --to, so many frames remain. The deadline ends the wait if the
    // program never gets that far.
    while (!fs::exists(dir / "frames" / "frame-000003.png") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A negative number signals the whole process group, so ffmpeg is killed together with the
    // capture and cannot finish the video on its own. This relies on the capture leading a group
    // of its own.
    kill(-spawned.pid, SIGKILL);
    int status = 0;
    waitpid(spawned.pid, &status, 0);
    // If the program had ended by itself, its finished outputs would rightly exist and the checks
    // below would mean nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the capture ended before it could be killed:\n" << readText(spawned.err);

    EXPECT_FALSE(fs::exists(dir / "sheet.png"));
    EXPECT_FALSE(fs::exists(dir / "show.mp4"));
    // The soundtrack may be finished before the kill or not, and both are allowed. If the name
    // exists, the file must have its full size.
    if (fs::exists(dir / "soundtrack.wav")) {
        EXPECT_EQ(fs::file_size(dir / "soundtrack.wav"), waveHeaderBytes + oneBlockBytes);
    }
    for (const std::string& file : filesUnder(dir / "frames")) {
        // A partial name ends in the process ID and a word after '.png', so it does not count as a
        // finished frame. The length test comes first because size() - 4 would wrap around for a
        // shorter name and substr would throw.
        if (file.size() < 4 || file.substr(file.size() - 4) != ".png") continue;
        EXPECT_EQ(readPng(dir / "frames" / file).width, 64) << file << " is not a complete PNG";
    }
}

// Returns ffprobe's 'key=value' lines for one stream, or an empty text if it could not be started.
// -count_frames decodes the stream, so nb_read_frames is a true count and not a number taken from
// the file's header. The path stands in single quotes for the shell and must hold none itself.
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

// Reads the number after the first 'key='. In 'width=64', a line end and 'height=36', the key
// 'height' is found at 9 and the number starts at 9 + 6 + 1 = 16, giving 36. A key that is absent
// gives -1, which no expected value here equals.
double probedValue(const std::string& probed, const std::string& key) {
    const std::size_t at = probed.find(key + "=");
    return at == std::string::npos ? -1.0 : std::atof(probed.c_str() + at + key.size() + 1);
}

// The MP4's sound decoded to 16-bit words: its mean shows whether it swings around zero.
double decodedSoundMean(const fs::path& video) {
    // Asks for raw signed little-endian samples on standard output. They are read straight into
    // 16-bit integers, so the result is right on a little-endian machine.
    const std::string command = "ffmpeg -v error -i '" + video.string() + "' -map 0:a -f s16le -";
    double sum = 0.0;
    long words = 0;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        std::int16_t buffer[4096];
        // fread counts whole 2-byte words, not bytes, and gives 0 at the end of the pipe. Both
        // channels go into the one mean.
        for (std::size_t got; (got = std::fread(buffer, 2, 4096, pipe)) > 0;)
            for (std::size_t i = 0; i < got; ++i, ++words) sum += buffer[i];
        pclose(pipe);
    }
    // With no sound decoded the mean is given as a huge number, so that a video without a
    // soundtrack fails the bound below and does not pass as a perfect zero.
    return words > 0 ? sum / static_cast<double>(words) : 1e9;
}

// Checks the finished MP4 with other tools than the one that made it: ffprobe for the picture
// count, size and sound length, and ffmpeg for the samples. The two ranges start after 0 s, so a
// soundtrack laid from the show's beginning would not excuse a wrong length.
TEST(CaptureVideo, TheRangeGivesItsFramesAndACentredSoundtrackOfTheSameLength) {
    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    struct Case {
        std::string from, to, fps;
        // Kept as doubles because the probed values are read as doubles.
        double frames, seconds;
    };
    // The number of frames is the length times the rate: (3 - 1) * 60 = 120, and (1.75 - 0.5) * 24
    // = 30. Both products are whole, so no rounding rule enters the expected counts.
    const std::vector<Case> cases = {{"1", "3", "60", 120, 2.0}, {"0.5", "1.75", "24", 30, 1.25}};
    // Centred words swing around zero; the show's own are centred on 16384.
    constexpr double centredMeanBound = 4096.0;
    // The container's sound lasts as long as the frames, to the sample.
    constexpr double durationTolerance = 1.0 / 44100.0;
    for (const Case& range : cases) {
        const fs::path dir = freshDirectory("video");
        const fs::path video = dir / "show.mp4";
        const Finished run = runCapture({"--video", video.string(), "--from", range.from, "--to", range.to, "--fps",
                                         range.fps, "--size", "64x36", "--audio-length", "0", "--quiet"},
                                        dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(filesUnder(dir), std::set<std::string>{"show.mp4"}) << "the partial files are gone";

        const std::string pictures = probe(video, "v:0", "nb_read_frames,width,height");
        EXPECT_EQ(probedValue(pictures, "nb_read_frames"), range.frames) << pictures;
        EXPECT_EQ(probedValue(pictures, "width"), 64) << pictures;
        EXPECT_EQ(probedValue(pictures, "height"), 36) << pictures;
        const std::string sound = probe(video, "a:0", "duration,sample_rate,channels");
        EXPECT_NEAR(probedValue(sound, "duration"), range.seconds, durationTolerance) << sound;
        EXPECT_EQ(probedValue(sound, "sample_rate"), 44100) << sound;
        EXPECT_EQ(probedValue(sound, "channels"), 2) << sound;
        EXPECT_LT(std::abs(decodedSoundMean(video)), centredMeanBound) << "the MP4 carries the centred soundtrack";
    }
}

// The plain soundtrack's words rest at 16384 instead of zero. The centred file takes that offset
// away and changes nothing else, sample for sample.
TEST(CaptureFiles, CentredSoundtrackIsTheExactOneMinusHalfOfFullScale) {
    const fs::path dir = captureSmall("centred", {"--audio", "{d}/exact.wav", "--audio-centred", "{d}/centred.wav"});
    const std::string exact = readText(dir / "exact.wav");
    const std::string centred = readText(dir / "centred.wav");
    ASSERT_EQ(exact.size(), waveHeaderBytes + oneBlockBytes);
    ASSERT_EQ(centred.size(), exact.size());
    EXPECT_EQ(centred.substr(0, waveHeaderBytes), exact.substr(0, waveHeaderBytes)) << "the same 16-bit stereo format";
    // Differences are counted and reported once. A separate check per sample could print up to
    // 524,288 failures for the one block.
    long wrong = 0;
    for (std::size_t at = waveHeaderBytes; at < exact.size(); at += 2) {
        // The exact word is read as unsigned, low byte first. Each char goes through uint8_t
        // because char may be signed, and a byte of 0x80 or more would then fill the upper bits
        // with ones. The bytes 01 40 give 1 + 64 * 256 = 16385.
        const int word = static_cast<std::uint8_t>(exact[at]) | static_cast<std::uint8_t>(exact[at + 1]) << 8;
        // The centred word is signed, so the joined bytes are narrowed to int16_t to get the sign
        // back. An exact word of 16385 must become 1, and an exact 0 must become -16384.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(centred[at]) |
                                                      static_cast<std::uint8_t>(centred[at + 1]) << 8);
        if (sample != word - 16384) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "samples that are not the exact word minus 16384";
}

TEST(CaptureFiles, FramesLeftByALongerEarlierRunAreCountedOnStandardErrorAndKept) {
    // The first run leaves six frames. The second writes two into the same folder, so 6 - 2 = 4
    // files have numbers beyond its last frame.
    const fs::path dir = captureSmall("stale", {"--frames", "{d}", "--at", "0,1,2,3,4,5"});
    const fs::path logs = freshDirectory("stale_logs");
    const Finished rerun =
        runCapture({"--frames", dir.string(), "--at", "0,1", "--size", "64x36", "--audio-length", "0", "--quiet"}, logs);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    // The warning is printed in spite of --quiet, and the exit code stays 0. The old files would
    // otherwise be taken for part of the new sequence without a word.
    EXPECT_NE(rerun.err.find("warning: '" + dir.string() + "' holds 4 frame files beyond this capture's 2 frames"),
              std::string::npos)
        << rerun.err;
    EXPECT_EQ(std::count(rerun.err.begin(), rerun.err.end(), '\n'), 1) << rerun.err;
    EXPECT_EQ(filesUnder(dir).size(), 6u) << "the earlier frames are kept";
}

TEST(CaptureArguments, AnEchoedArgumentIsCutAfter80Characters) {
    // Far longer than the 80 characters that may be shown, so the cut falls inside the long text
    // or in the path before it.
    const std::string longText(300, 'q');
    const std::vector<std::string> cases = {"--size {long}", "--audio {d}/a.wav {long}", "--frames {d}/f --to {long}",
                                            "--audio {d}/{long}/a.wav"};
    const fs::path logs = freshDirectory("long_argument_logs");
    for (const std::string& arguments : cases) {
        const fs::path dir = freshDirectory("long_argument");
        // The line is split first and {long} put in afterwards. The inner loop repeats until no
        // mark is left in the word.
        std::vector<std::string> given = words(replaceDir(arguments, dir));
        for (std::string& word : given)
            for (std::size_t at; (at = word.find("{long}")) != std::string::npos;) word.replace(at, 6, longText);
        // In each of these command lines the refused word is the last one. For the path the 80
        // characters count from its start, so the test directory's name uses up some of them.
        const std::string& echoed = given.size() == 2 ? given[1] : given.back();
        const Finished run = runCapture(given, logs);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        const std::string shown = echoed.substr(0, 80);
        EXPECT_NE(run.err.find("'" + shown + "'..."), std::string::npos) << arguments << "\n" << run.err;
        // Looks for one character more than is allowed. The check before it would still pass if
        // the whole argument were also printed somewhere else on the line.
        EXPECT_EQ(run.err.find(echoed.substr(0, 81)), std::string::npos) << arguments << "\n" << run.err;
    }
}

// Calls the parser, the estimate and the check directly with made-up machines, so no capture runs
// and the outcome does not depend on the memory of the machine that runs the test.
TEST(CaptureMemory, ACaptureTheMachineCannotHoldIsRefusedWithWhatItNeeds) {
    constexpr std::uint64_t megabyte = 1024ull * 1024;
    constexpr std::uint64_t gigabyte = 1024 * megabyte;
    constexpr int renderThreads = 4;
    constexpr int processors = 15;  // the machine the peaks below were measured on
    struct Case {
        std::string arguments;
        // Three amounts in bytes: the whole machine, what is available now and the address-space
        // limit. The last two may be left empty, and then they set no bound.
        MemoryOnOffer offer;
        std::string says;  // empty: the capture fits
    };
    // The machine, what is available of it now, and the address-space limit.
    const std::vector<Case> cases = {
        {"--frames f --size 1920x1080", {16 * gigabyte, {}, {}}, ""},
        {"--frames f --size 1920x1080", {16 * gigabyte, 2 * gigabyte, {}}, ""},
        {"--audio a.wav", {gigabyte, {}, {}}, ""},
        {"--frames f --size 16384x16384", {2 * gigabyte, {}, {}}, "more than the 2.0 GB this machine has"},
        {"--contact-sheet s.png --size 16384x16384", {16 * gigabyte, {}, {}}, "more than the 16.0 GB this machine has"},
        {"--contact-sheet s.png --size 16384x16384", {16 * gigabyte, {}, {}}, "the contact sheet"},
        // The sheet fits the machine's 40 GB but not the 18 GB free.
        {"--contact-sheet s.png --size 16384x16384", {40 * gigabyte, 18 * gigabyte, {}},
         "more than the 18.0 GB of the 40.0 GB available now"},
        // Held 19 GB by its fifth tile and more while its PNG grew, on a 23 GB machine with 22 GB free.
        {"--contact-sheet s.png --size 16384x16384", {23 * gigabyte, 22 * gigabyte, {}},
         "more than the 23.0 GB this machine has"},
        // Peaks measured (the capture, and for --video ffmpeg beside it) are less than the estimate.
        {"--contact-sheet s.png --size 2048x2048", {23 * gigabyte, 585 * megabyte, {}}, "available now"},
        {"--contact-sheet s.png --size 4096x4096", {23 * gigabyte, 1440 * megabyte, {}}, "available now"},
        {"--contact-sheet s.png --size 6144x6144", {23 * gigabyte, 2939 * megabyte, {}}, "available now"},
        {"--frames f --size 3840x2160", {23 * gigabyte, 515 * megabyte, {}}, "available now"},
        {"--frames f --size 7680x4320", {23 * gigabyte, 802 * megabyte, {}}, "available now"},
        {"--video v.mp4 --size 1920x1080", {23 * gigabyte, (203 + 955) * megabyte, {}}, "ffmpeg"},
        {"--video v.mp4 --size 3840x2160", {23 * gigabyte, (300 + 3345) * megabyte, {}}, "ffmpeg"},
        {"--frames f --size 1920x1080", {23 * gigabyte, gigabyte, {}}, ""},
        {"--frames f --size 1920x1080", {16 * gigabyte, gigabyte / 4, {}}, "of the 16.0 GB available now"},
        {"--frames f --size 16384x16384", {64 * gigabyte, {}, 4 * gigabyte},
         "more than the 4.0 GB the address-space limit"},
        {"--frames f --size 1920x1080", {64 * gigabyte, {}, 3 * gigabyte}, ""},
        {"--frames f --size 1920x1080", {64 * gigabyte, {}, gigabyte}, "the address-space limit allows"},
    };
    for (const Case& capture : cases) {
        // The name in front takes the place of argv[0], which the parser is handed as from a
        // shell.
        std::vector<std::string> argumentWords = words("drift-capture " + capture.arguments);
        std::vector<const char*> argv;
        // argv holds pointers into argumentWords, so that vector must stay alive and unchanged
        // until the parser has returned. No null pointer ends the list; its length is passed
        // beside it.
        for (const std::string& word : argumentWords) argv.push_back(word.c_str());
        const ParsedCapture parsed = parseCaptureOptions(static_cast<int>(argv.size()), argv.data());
        // A row whose arguments do not parse would have its memory judged on half-filled options,
        // so it ends the test here.
        ASSERT_EQ(parsed.error, "") << capture.arguments;
        const std::string problem =
            memoryProblem(parsed.options, captureMemoryNeed(parsed.options, renderThreads, processors), capture.offer);
        if (capture.says.empty()) {
            EXPECT_EQ(problem, "") << capture.arguments;
        } else {
            EXPECT_NE(problem.find(capture.says), std::string::npos) << capture.arguments << "\n" << problem;
        }
    }
}

// Files whose names say they are unfinished: partial files and the video's scratch soundtrack.
std::vector<std::string> unfinishedFiles(const fs::path& dir) {
    // Searches the whole tree, because the partial file of a linked output may lie beside the
    // link's target and not beside the link. Paths are returned and not a count, so a failing test
    // prints what was left. Directories are passed over even when their name matches.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory() && entry.path().filename().string().find(".part") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// A character device to write to: as root one made with mknod in `dir`, so that a fault can never
// replace the system's node; otherwise the system's own, which a user cannot replace. Empty when
// the node cannot be used here (a folder on a nodev mount).
fs::path deviceForWriting(const fs::path& dir, const std::string& name, unsigned minor) {
    // An ordinary user gets the system's node, which needs no setup and cannot be replaced without
    // rights in /dev.
    if (geteuid() != 0) return "/dev/" + name;
    const fs::path own = dir / name;
    // Major 1 holds Linux's memory devices: minor 3 is the null device, which swallows what is
    // written, and minor 7 is the full device, where each write fails for want of space.
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return {};
    // A node can be made on a nodev mount but not opened, so the open is what tells whether it can
    // be used. The descriptor is closed at once; the capture opens the node itself.
    const int fd = open(own.c_str(), O_WRONLY);
    if (fd < 0) return {};
    close(fd);
    return own;
}

// Reads a FIFO to its end on a thread of its own, counting the bytes.
class FifoReader {
public:
    explicit FifoReader(const fs::path& fifo)
        : fifo(fifo), reader([this, fifo] {
              // Opening a FIFO for reading waits until someone opens it for writing. That wait is
              // why this runs on its own thread: the test must go on to start the capture.
              std::ifstream in(fifo, std::ios::binary);
              char buffer[65536];
              while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes += static_cast<std::size_t>(in.gcount());
          }) {}
    // Once the writer is gone: a reader still waiting for one is let go by a writer that
    // writes nothing.
    std::size_t total() {
        // Opened without waiting, this succeeds if the thread still has the FIFO open or waits to
        // open it, and closing it again gives the thread its end of file. If the reader has
        // already gone, the open fails and nothing has to be woken.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        // The join comes before `bytes` is read, so the thread's last addition is in the result
        // and the two do not race. total() has to be called exactly once: a second join throws,
        // and destroying a thread that was not joined ends the program.
        reader.join();
        return bytes;
    }

private:
    fs::path fifo;
    std::size_t bytes = 0;
    // Declared last on purpose. Members are set up in the order of their declaration, so `bytes`
    // is zero before the thread starts adding to it. The thread keeps a pointer to this object,
    // which must therefore not be moved or copied.
    std::thread reader;
};

// Each row makes one kind of target, gives it to one option and checks two things after the run:
// the thing given is still of the same kind, and the full number of bytes reached what it stands
// for. A program that renamed its partial file over the name given would replace the FIFO, device
// or link.
TEST(CaptureOutputs, DevicesAndFifosAreWrittenInPlaceAndSymlinksToTheirTargets) {
    struct Case {
        std::string label;
        std::string option;
        // Makes what the option is given (under {d}) and returns it, or empty to skip.
        std::function<fs::path(const fs::path& d)> make;
        std::size_t bytes;  // what reaches the target; 0 when it is a device
    };
    const std::size_t waveBytes = waveHeaderBytes + oneBlockBytes;
    const auto fifo = [](const fs::path& d) {
        mkfifo((d / "fifo").c_str(), 0644);
        return d / "fifo";
    };
    // Makes a link in `d` to something in `elsewhere`. A relative target is read from the link's
    // own folder, so 'elsewhere/target.wav' and the full path reach the same file. The earlier
    // file is 15 bytes long, so the later size check tells whether it was really overwritten.
    const auto linkTo = [](const fs::path& d, const fs::path& target, bool targetExists) {
        fs::create_directories(d / "elsewhere");
        if (targetExists) std::ofstream(d / "elsewhere" / target.filename()) << "an earlier file";
        fs::create_symlink(target, d / "link");
        return d / "link";
    };
    const std::vector<Case> cases = {
        {"a FIFO", "--audio", fifo, waveBytes},
        {"a device", "--audio", [](const fs::path& d) { return deviceForWriting(d, "null", 3); }, 0},
        {"a device", "--audio-centred", [](const fs::path& d) { return deviceForWriting(d, "null", 3); }, 0},
        {"a device", "--contact-sheet", [](const fs::path& d) { return deviceForWriting(d, "null", 3); }, 0},
        {"a link to a file elsewhere", "--audio",
         [&](const fs::path& d) { return linkTo(d, d / "elsewhere" / "target.wav", true); }, waveBytes},
        {"a relative link", "--audio", [&](const fs::path& d) { return linkTo(d, "elsewhere/target.wav", true); },
         waveBytes},
        {"a link to no file yet", "--audio",
         [&](const fs::path& d) { return linkTo(d, d / "elsewhere" / "target.wav", false); }, waveBytes},
        {"a link to a device", "--audio",
         [&](const fs::path& d) {
             const fs::path device = deviceForWriting(d, "null", 3);
             return device.empty() ? device : linkTo(d, device, false);
         },
         0},
    };
    const fs::path logs = freshDirectory("in_place_logs");
    for (const Case& target : cases) {
        const fs::path dir = freshDirectory("in_place");
        const fs::path given = target.make(dir);
        // Prints and goes on to the next row, because GTEST_SKIP would leave the whole test and
        // drop the rows that need no device.
        if (given.empty()) {
            std::printf("skipped %s for %s: no device node can be used here\n", target.label.c_str(),
                        target.option.c_str());
            continue;
        }
        // symlink_status looks at the entry itself. status would follow a link and report the kind
        // of its target, so a replaced link would go unnoticed.
        const fs::file_type kind = fs::symlink_status(given).type();
        const fs::path linkTarget = kind == fs::file_type::symlink ? fs::read_symlink(given) : fs::path();
        std::optional<FifoReader> reader;
        // The reader starts before the capture, which would otherwise wait at the FIFO for someone
        // to read it. It is built in place inside the optional, since it cannot be moved.
        if (kind == fs::file_type::fifo) reader.emplace(given);
        const Finished run =
            runCapture({target.option, given.string(), "--size", "64x36", "--audio-length", "0", "--quiet"}, logs);
        const std::string what = target.label + " for " + target.option;
        EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
        EXPECT_EQ(fs::symlink_status(given).type(), kind) << what << " was replaced";
        if (kind == fs::file_type::symlink) {
            EXPECT_EQ(fs::read_symlink(given), linkTarget) << what;
        }
        if (reader) {
            EXPECT_EQ(reader->total(), target.bytes) << what;
        }
        // Follows the links to the end. The size is then checked for regular files alone: a FIFO's
        // bytes have been counted by its reader, and a device has no size to check.
        const fs::path reached = fs::canonical(given);
        if (target.bytes > 0 && fs::is_regular_file(reached)) {
            EXPECT_EQ(fs::file_size(reached), target.bytes) << what;
        }
        EXPECT_EQ(unfinishedFiles(dir), std::vector<std::string>{}) << what;
    }
}

// Waits for `ready` while the process runs, at most two minutes: false once it has ended first.
bool waitUntil(const std::function<bool()>& ready, pid_t running) {
    // Remembers which of the two reasons ended the wait. `ready` is asked first, so a process that
    // met the condition and then ended still counts as ready. Once waitpid reports the end, the
    // process has been reaped and cannot be waited for again, so callers must stop when this
    // returns false.
    bool held = false;
    return program_runs::waitUntil(
               [&] { return (held = ready()) || waitpid(running, nullptr, WNOHANG) != 0; }, std::chrono::minutes(2)) &&
           held;
}

// A FIFO without a reader, or with a reader that never reads, holds the capture in a wait that
// the first stop signal ends: with 128 + the signal, the FIFO kept and no partial file left.
TEST(CaptureInterrupted, AStopSignalEndsAWaitOnAFifo) {
    struct Case {
        std::string option;
        bool readerThatNeverReads;
    };
    // The first three wait while the FIFO is being opened, since nobody reads it. The last gets
    // past the open and waits in a write, a different place in the program that the signal must
    // end as well.
    const Case outputs[] = {{"--audio", false}, {"--audio-centred", false}, {"--contact-sheet", false}, {"--audio", true}};
    constexpr std::chrono::seconds stopLimit(5);
    // Linux fills a pipe by pages, so how full it is has to be judged in pages and not in bytes.
    const int pageSize = static_cast<int>(sysconf(_SC_PAGESIZE));
    const fs::path logs = freshDirectory("fifo_stop_logs");
    for (const Case& output : outputs) {
        // Each wait is tried with each of the three signals, twelve runs in all, and each starts
        // with its own FIFO in a new directory.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const fs::path dir = freshDirectory("fifo_stop");
            const fs::path fifo = dir / "out.fifo";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
            const std::string what = output.option + (output.readerThatNeverReads ? " with a reader that never reads" : "") +
                                     ", " + strsignal(signal);
            // The test's reader opens first, so that the capture finds it and fills the pipe.
            const int reader = output.readerThatNeverReads ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            const Spawned capture =
                spawnCapture({output.option, fifo.string(), "--size", "64x36", "--audio-length", "0", "--quiet"}, logs);
            ASSERT_GT(capture.pid, 0);
            const bool waiting = waitUntil(
                [&] {
                    if (!output.readerThatNeverReads)
                        return readText(capture.err).find("waiting for a reader on '" + fifo.string() + "'\n") !=
                               std::string::npos;
                    // Full: not a whole page left, so that the capture's next write waits for room.
                    int held = 0;
                    // With a pipe of 65,536 bytes and pages of 4096, this holds once more than
                    // 61,440 bytes are waiting. The soundtrack is over a megabyte, so the capture
                    // still has data to write at that point.
                    return ioctl(reader, FIONREAD, &held) == 0 && held + pageSize > fcntl(reader, F_GETPIPE_SZ);
                },
                capture.pid);
            ASSERT_TRUE(waiting) << what << ": the capture ended before it waited on the FIFO ("
                                 << (output.readerThatNeverReads ? "the reader's pipe full" : "its line on standard error")
                                 << ")\n" << readText(capture.err);
            // Goes to the capture alone and just once: the first signal has to be enough.
            kill(capture.pid, signal);
            const std::optional<int> exitCode = endsWithin(capture, stopLimit);
            if (!exitCode) stopGroup(capture);
            // The reader stays open until the capture has ended. Closing it sooner would make the
            // blocked write fail for lack of a reader, and the run could then end without having
            // obeyed the signal.
            if (reader >= 0) close(reader);
            const std::string err = readText(capture.err);
            // An empty result, from a run that outlived the limit, equals no number and fails. The
            // expected codes are 128 + 2 = 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
            EXPECT_EQ(exitCode, 128 + signal) << what << ": not ended within " << stopLimit.count() << " s\n" << err;
            EXPECT_NE(err.find(std::string("stopped by ") + stopSignalName(signal)), std::string::npos) << what << "\n" << err;
            EXPECT_TRUE(fs::is_fifo(fifo)) << what << ": the FIFO is kept";
            EXPECT_EQ(unfinishedFiles(dir), std::vector<std::string>{}) << what;
        }
    }
}

// Standard output is refused as an output: the show's console lines go there too, and --quiet
// points it at the null device. A pipe or a file, with --quiet or without.
TEST(CaptureOutputs, StandardOutputIsRefusedBeforeAnyWork) {
    const fs::path logs = freshDirectory("standard_output_logs");
    // Runs every option with a pipe and with a file, and each of those with and without --quiet: 4
    // * 2 * 2 = 16 refusals, all with the same message.
    for (const std::string option : {"--audio", "--audio-centred", "--contact-sheet", "--video"}) {
        for (const bool throughPipe : {true, false}) {
            for (const bool quiet : {true, false}) {
                const fs::path dir = freshDirectory("standard_output");
                const fs::path received = dir / "received";
                const std::string name = throughPipe ? "/dev/stdout" : "/dev/fd/1";
                // The capture's exit code is written by the shell, after the pipe's end has the bytes.
                const std::string line = throughPipe ? "{ \"$0\" \"$@\"; echo $? > '" + (dir / "code").string() +
                                                           "'; } | cat > '" + received.string() + "'"
                                                     : "\"$0\" \"$@\" > '" + received.string() + "'; echo $? > '" +
                                                           (dir / "code").string() + "'";
                // For 'sh -c' the word after the script becomes $0 and the rest become $@. The
                // script can thus start the program with its arguments unchanged, and no argument
                // has to be quoted inside the script.
                std::vector<std::string> command = {"/bin/sh", "-c", line, capturePath, option, name, "--size", "64x36",
                                                    "--to", "0.1", "--audio-length", "0"};
                if (quiet) command.push_back("--quiet");
                const Finished run = runProgram(command, logs);
                const std::string what = option + " " + name + (throughPipe ? " into a pipe" : " into a file") +
                                         (quiet ? ", quiet" : "");
                // This is the shell's own exit code and shows that the script ran. The capture's
                // code is read from the file, because the exit code of a pipeline is that of its
                // last command, here cat.
                EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
                EXPECT_EQ(readText(dir / "code"), "2\n") << what << "\n" << run.err;
                EXPECT_EQ(run.err, "drift-capture: " + option + " '" + name +
                                       "' is standard output, which the show's console lines also use: name a file\n")
                    << what;
                EXPECT_EQ(readText(received), "") << what << ": nothing before the refusal";
            }
        }
    }
}

TEST(CaptureOutputs, AnMp4IntoAFifoIsRefusedBeforeAnyWork) {
    const fs::path dir = freshDirectory("video_fifo");
    const fs::path fifo = dir / "v.fifo";
    // Nothing reads this FIFO. A program that opened it before refusing would wait for a reader,
    // so the run's end shows that the refusal comes first.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const Finished run = runCapture({"--video", fifo.string(), "--to", "0.1", "--size", "64x36", "--audio-length", "0"},
                                    freshDirectory("video_fifo_logs"));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err, "drift-capture: --video '" + fifo.string() +
                           "' is a pipe or FIFO, which an MP4 cannot be written into: name a regular file\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// In a shared frames folder anyone may plant links: a frame replaces the folder's entry and never
// writes through it, and a partial file is created new, never through a link at its name.
TEST(CaptureOutputs, LinksPlantedInTheFramesFolderAreReplacedNotFollowed) {
    const fs::path dir = freshDirectory("planted");
    const fs::path frames = dir / "frames";
    fs::create_directories(frames);
    const std::string victimText = "the victim's own words\n";
    std::ofstream(dir / "victim.txt") << victimText;
    ASSERT_EQ(mkfifo((dir / "elsewhere.fifo").c_str(), 0644), 0);
    // Three kinds of planted entry stand where the first frames go: a link to a file, a link to a
    // FIFO and a FIFO itself. The relative link is read from the frames folder and so reaches
    // victim.txt one level up.
    fs::create_symlink("../victim.txt", frames / "frame-000000.png");
    fs::create_symlink(dir / "elsewhere.fifo", frames / "frame-000001.png");
    ASSERT_EQ(mkfifo((frames / "frame-000002.png").c_str(), 0644), 0);
    // 0.4 s at 10 frames per second gives frames 0 to 3. Three meet a planted entry and the fourth
    // has a free name. Had a frame been written into one of the FIFOs, the capture would have
    // waited for a reader.
    const Finished run = runCapture({"--frames", frames.string(), "--to", "0.4", "--fps", "10", "--size", "64x36",
                                     "--audio-length", "0", "--quiet"},
                                    freshDirectory("planted_logs"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readText(dir / "victim.txt"), victimText);
    EXPECT_TRUE(fs::is_fifo(dir / "elsewhere.fifo"));
    for (long frame = 0; frame < 4; ++frame) {
        const fs::path file = frameFileName(frames.string(), frame);
        // Asks about the entry itself, so a link that leads to a regular file does not pass.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
        EXPECT_EQ(readPng(file).width, 64) << file;
    }

    // A run's partial names can be foreseen: a link planted at one is not written through.
    const std::string target = (frames / "frame-000009.png").string();
    fs::create_symlink(dir / "victim.txt", partialNameFor(target, 4242, "0badf00d"));
    // Cleared first, so that EEXIST can only have come from the call below and not from something
    // earlier.
    errno = 0;
    // The name is taken by a link, and the call must fail without opening what the link points to.
    // The victim's text is read again after it, since a file opened through the link might already
    // have been emptied.
    EXPECT_EQ(createPartialFile(target, 4242, "0badf00d"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readText(dir / "victim.txt"), victimText);
    const int own = createPartialFile(target, 4242, "0badf00e");
    EXPECT_GE(own, 0) << "a name with nothing at it is created";
    close(own);
}

// In a sticky folder another user's link cannot be replaced: the frame fails with one line, and
// the link's target is untouched. Run as root, the capture runs as nobody.
TEST(CaptureOutputs, AnotherUsersLinkInAStickyFramesFolderFailsTheFrame) {
    // The user ID that Linux systems commonly give to 'nobody', an account that owns none of the
    // files made here.
    constexpr uid_t nobody = 65534;
    if (geteuid() != 0 || !onPath("setpriv")) GTEST_SKIP() << "needs root to run the capture as another user";
    const fs::path dir = freshDirectory("sticky");
    const fs::path frames = dir / "frames";
    fs::create_directories(frames);
    fs::permissions(dir, fs::perms::all);
    // In a folder with the sticky bit an entry can be renamed over or removed by the entry's
    // owner, the folder's owner or root. Root owns both here, so the capture may create its
    // partial file in the folder but may not put it in the link's place.
    fs::permissions(frames, fs::perms::all | fs::perms::sticky_bit);
    const std::string victimText = "root's own words\n";
    std::ofstream(dir / "victim.txt") << victimText;
    fs::create_symlink("../victim.txt", frames / "frame-000000.png");
    const std::string id = std::to_string(nobody);
    // The other user's rights are taken on before the capture starts, extra groups included. The
    // log directory is separate and written by the test's side.
    const Finished run = runProgram({"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", capturePath,
                                     "--frames", frames.string(), "--to", "0.2", "--fps", "10", "--size", "64x36",
                                     "--audio-length", "0", "--quiet"},
                                    freshDirectory("sticky_logs"));
    // The exit code is 1 because the arguments were good and the failure came from writing. The
    // partial file belongs to the other user, who can remove it in spite of the sticky bit, and
    // the last check expects that.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "drift-capture: cannot write '" + (frames / "frame-000000.png").string() +
                           "': Operation not permitted\n");
    EXPECT_EQ(readText(dir / "victim.txt"), victimText);
    EXPECT_TRUE(fs::is_symlink(frames / "frame-000000.png"));
    EXPECT_EQ(unfinishedFiles(dir), std::vector<std::string>{});
}

// The full device accepts being opened and fails on writing, so the run gets through the early
// checks and must report an error that comes late. Its own node or the system's is used, as in the
// tests above.
TEST(CaptureOutputs, AFullDeviceIsReportedWithTheSystemsReason) {
    std::vector<std::string> options = {"--audio", "--audio-centred", "--contact-sheet"};
    if (onPath("ffmpeg")) options.push_back("--video");
    const fs::path logs = freshDirectory("full_logs");
    for (const std::string& option : options) {
        const fs::path dir = freshDirectory("full");
        const fs::path full = deviceForWriting(dir, "full", 7);
        if (full.empty()) GTEST_SKIP() << "no full device can be used here";
        const Finished run = runCapture({option, full.string(), "--from", "0", "--to", "0.5", "--size", "64x36",
                                         "--audio-length", "0", "--quiet"},
                                        logs);
        EXPECT_EQ(run.exitCode, 1) << option << "\n" << run.err;
        EXPECT_EQ(run.err.rfind("drift-capture: ", 0), 0u) << option << "\n" << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << option << "\n" << run.err;
        // The contact sheet is written through libpng, which prints messages of its own if it is
        // left to. The one line has to be the program's.
        EXPECT_EQ(run.err.find("libpng"), std::string::npos) << option << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << option << "\n" << run.err;
        EXPECT_TRUE(fs::is_character_file(full)) << option;
    }
}

fs::path writeScript(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path script = dir / name;
    // The stream is a temporary and closes at the end of this statement. Linux refuses to run a
    // file that is still open for writing, so the script must be closed before the capture starts
    // it.
    std::ofstream(script) << "#!/bin/sh\n" << body;
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// A stand-in ffmpeg that is faulty only where `body` says: the capture's trial of its size before
// any work (one frame into "-") goes to the real ffmpeg.
void writeStandInFfmpeg(const fs::path& dir, const std::string& body) {
    // The empty loop runs through the arguments and leaves the final one in $last, which `body`
    // may use too. The real ffmpeg is put in by its full path, found with the test's own PATH;
    // looking it up by name would find this script again.
    writeScript(dir, "ffmpeg", "for last; do :; done\n[ \"$last\" = - ] && exec '" + findOnPath("ffmpeg") +
                                   "' \"$@\"\n" + body);
}

TEST(CaptureVideo, AnFfmpegThatFailsLeavesNoVideoAndItsReasonIsTheOneLine) {
    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    // Each stand-in ffmpeg takes the output file as its last argument.
    const std::string takeFrames = "for last; do :; done\ncat > /dev/null\n";
    // An "ftyp" box and an empty "mdat", but no "moov".
    const std::string mp4WithoutIndex =
        "printf '\\000\\000\\000\\020ftypisom\\000\\000\\002\\000\\000\\000\\000\\010mdat' > \"$last\"\n";
    // `says` lists the pieces that the one error line has to hold together: the program's own
    // account and ffmpeg's reason.
    struct Case {
        std::string label;
        std::string ffmpeg;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"a trailer that cannot be written, as ffmpeg reports a full disk and still exits 0",
         takeFrames + mp4WithoutIndex +
             "echo \"[mp4 @ 0x55d0] Error writing trailer of $last: No space left on device\" >&2\nexit 0\n",
         {"could not finish", "Error writing trailer", "No space left on device", "has no index"}},
        {"an encoder that fails at the end", takeFrames + "echo 'Error closing file: Input/output error' >&2\nexit 1\n",
         {"could not finish", "Error closing file: Input/output error", "exit status 1"}},
        {"an encoder that refuses at once", "echo \"Unknown encoder 'libx264'\" >&2\nexit 1\n",
         {"ffmpeg stopped taking frames", "Unknown encoder 'libx264'"}},
        {"an encoder killed half-way", "head -c 100000 > /dev/null\nkill -KILL $$\n",
         {"ffmpeg stopped taking frames", "killed by"}},
        {"an encoder that writes only an 8-byte index and exits 0",
         takeFrames + "printf '\\000\\000\\000\\010moov' > \"$last\"\nexit 0\n",
         {"could not finish", "the MP4 holds 0 frames, the capture sent 120"}},
        // The real ffmpeg, told to keep every 30th picture: the output's name is the last argument.
        {"an encoder that keeps 1 of 30 pictures",
         "for last; do :; done\nn=$#\ni=0\nfor word; do i=$((i + 1)); [ $i -lt $n ] && set -- \"$@\" \"$word\"; done\n"
         "shift $n\nexec '" + findOnPath("ffmpeg") + "' \"$@\" -vf 'select=not(mod(n\\,30))' -fps_mode vfr \"$last\"\n",
         {"could not finish", "the MP4 holds 4 frames, the capture sent 120"}},
    };
    const fs::path logs = freshDirectory("failing_ffmpeg_logs");
    for (const Case& failing : cases) {
        const fs::path tools = freshDirectory("failing_ffmpeg_tools");
        // The script takes the place of ffmpeg because its folder comes first in the PATH given
        // below. The system folders follow it, so that the shell's tools and ffprobe are still
        // found.
        writeStandInFfmpeg(tools, failing.ffmpeg);
        const fs::path dir = freshDirectory("failing_ffmpeg");
        // From 0 to 2 s at the default 60 frames per second is 120 frames, the number that two of
        // the expected messages name. Keeping every 30th of them leaves 120 / 30 = 4.
        const Finished run = runCapture({"--video", (dir / "v.mp4").string(), "--from", "0", "--to", "2", "--size",
                                         "64x36", "--audio-length", "0", "--quiet"},
                                        logs, tools.string() + ":/usr/bin:/bin");
        EXPECT_EQ(run.exitCode, 1) << failing.label << "\n" << run.err;
        EXPECT_EQ(run.err.rfind("drift-capture: ", 0), 0u) << failing.label << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << failing.label << "\n" << run.err;
        for (const std::string& words : failing.says)
            EXPECT_NE(run.err.find(words), std::string::npos) << failing.label << ": " << words << "\n" << run.err;
        EXPECT_FALSE(fs::exists(dir / "v.mp4")) << failing.label;
        EXPECT_EQ(unfinishedFiles(dir), std::vector<std::string>{}) << failing.label;
        // The fault must be laid to an ffmpeg that ran and failed. This message would mean that
        // the script was never started, and the test would then prove nothing.
        EXPECT_EQ(run.err.find("cannot start ffmpeg"), std::string::npos) << failing.label << "\n" << run.err;
    }
}

// A stop to the process alone while ffmpeg finishes the MP4: either the MP4 is published and the
// exit is 0, or it is removed and the exit is 143, never the one with the other's line. The
// stand-in ffmpeg takes every frame, says so with a marker file and runs the real ffmpeg on them
// once the test has sent the stop.
TEST(CaptureInterrupted, AStopWhileFfmpegFinishesPublishesOrRemovesAndSaysWhich) {
    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const fs::path tools = freshDirectory("finishing_ffmpeg_tools");
    // The frames go to a file first, the marker is made once the input has ended, and the script
    // then waits for the go file. The real ffmpeg reads the frames back from the file with the
    // arguments it was given, so the MP4 it makes is a true one.
    writeStandInFfmpeg(tools,
                "cat > '" + (tools / "frames.raw").string() + "'\n: > '" + (tools / "marker").string() +
                    "'\nwhile [ ! -e '" + (tools / "go").string() + "' ]; do sleep 0.05; done\nexec '" +
                    findOnPath("ffmpeg") + "' \"$@\" < '" + (tools / "frames.raw").string() + "'\n");
    const fs::path logs = freshDirectory("finishing_ffmpeg_logs");
    // The stop and the end of ffmpeg race each other, and either may win. Several runs give both
    // outcomes a chance, and each is checked against its own rules.
    for (int run = 0; run < 3; ++run) {
        // The tools folder is shared by the runs. A marker left over would end the wait too soon,
        // and a go file left over would let ffmpeg finish before the stop is sent.
        fs::remove(tools / "marker");
        fs::remove(tools / "go");
        const fs::path dir = freshDirectory("finishing");
        const fs::path video = dir / "v.mp4";
        const Spawned capture = spawnCapture(
            {"--video", video.string(), "--to", "0.3", "--size", "64x36", "--audio-length", "0", "--quiet"}, logs,
            tools.string() + ":/usr/bin:/bin");
        ASSERT_GT(capture.pid, 0);
        ASSERT_TRUE(waitUntil([&] { return fs::exists(tools / "marker"); }, capture.pid))
            << "the stand-in ffmpeg's marker, once it has every frame:\n" << readText(capture.err);
        // Sent to the capture alone and not to its group, so ffmpeg lives on and can finish the
        // file. The go file is made after the signal, which puts the stop before the encoding.
        kill(capture.pid, SIGTERM);
        std::ofstream(tools / "go").flush();
        const Finished finished = waitFor(capture);
        const bool removedLine = finished.err.find("unfinished files removed") != std::string::npos;
        if (finished.exitCode == 0) {
            EXPECT_TRUE(fs::exists(video)) << "run " << run;
            EXPECT_FALSE(removedLine) << "run " << run << ": " << finished.err;
        } else {
            // 143 is 128 + 15, the code for SIGTERM. The three checks belong together: a run that
            // reports removal must have left no video, and a run that left one must not report
            // removal.
            EXPECT_EQ(finished.exitCode, 143) << "run " << run << ": " << finished.err;
            EXPECT_FALSE(fs::exists(video)) << "run " << run << ": " << finished.err;
            EXPECT_TRUE(removedLine) << "run " << run << ": " << finished.err;
        }
        EXPECT_EQ(unfinishedFiles(dir), std::vector<std::string>{}) << "run " << run;
    }
}

TEST(CaptureVideo, AScratchSoundtrackThatCannotBeWrittenIsTheOneProblem) {
    const fs::path dir = freshDirectory("blocked_scratch");
    const std::string video = (dir / "v.mp4").string();
    // This name can be worked out beforehand because the pipe is opened in this very process, with
    // the same process ID and the same random word. A directory is then put there to block it.
    const std::string scratch = partialNameFor(video, getpid(), processWord()) + ".wav";
    fs::create_directory(scratch);
    std::string problem;
    {
        VideoPipe pipe;
        problem = pipe.open({video, 64, 36, 10, 0.0, 20, ""});
    }
    // A quoted path is cut after 80 characters, so the expected text is cut in the same way. The
    // test directory's path may be long enough for that.
    EXPECT_EQ(problem.rfind("cannot write the soundtrack for ffmpeg '" + scratch.substr(0, 80) + "'", 0), 0u)
        << problem;
    EXPECT_NE(problem.find(": File exists"), std::string::npos) << "what is at a scratch name is never written: "
                                                                 << problem;
    EXPECT_TRUE(fs::is_directory(scratch));
    EXPECT_FALSE(fs::exists(video));
    // The blocking directory has a partial name too, but unfinishedFiles looks at files alone, so
    // it is not counted.
    EXPECT_EQ(unfinishedFiles(dir), std::vector<std::string>{}) << "the partial MP4 is gone";
}

TEST(CaptureOutputs, APartialNameHoldsTheProcessAndARandomWord) {
    // The partial name is the whole output name followed by the process ID and the word. It stays
    // in the output's own folder, so the final rename does not cross file systems.
    EXPECT_EQ(partialNameFor("/shared/part-3.mp4", 4242, "0badf00d"), "/shared/part-3.mp4.part-4242-0badf00d");
    EXPECT_NE(partialNameFor("/shared/a.wav", 4242, "0badf00d"), partialNameFor("/shared/a.wav", 4243, "0badf00d"))
        << "two runs on one machine";
    EXPECT_NE(partialNameFor("/shared/a.wav", 4242, "0badf00d"), partialNameFor("/shared/a.wav", 4242, "0badf00e"))
        << "two runs with one process ID on two machines";
    EXPECT_EQ(processWord().size(), 8u);
    EXPECT_EQ(processWord().find_first_not_of("0123456789abcdef"), std::string::npos) << processWord();
    const fs::path dir = freshDirectory("partial_name");
    // Comparing two separately built names also shows that processWord gives the same word each
    // time within one process. The clean-up and the rename depend on finding the same name again.
    EXPECT_EQ(partialName((dir / "a.wav").string()), partialNameFor((dir / "a.wav").string(), getpid(), processWord()));
}

// ffmpeg's limits are asked before any work, by encoding one frame of the size as the capture
// would: the real ffmpeg's, and a stand-in's refusal reported in one line with exit 2.
TEST(CaptureVideo, ASizeTheEncoderRefusesIsRefusedBeforeAnyWork) {
    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    // An empty text means that the encoder takes the size. The second call asks for the largest
    // size that --size allows, so passing the argument check does not mean that a video can be
    // made.
    EXPECT_EQ(VideoPipe::encoderRefusal(64, 36, 30), "");
    EXPECT_NE(VideoPipe::encoderRefusal(16384, 16384, 60), "") << "ffmpeg here takes no picture of 16384x16384";

    const fs::path tools = freshDirectory("refusing_ffmpeg_tools");
    writeScript(tools, "ffmpeg", "echo 'frame size 64x36 is beyond this encoder' >&2\nexit 1\n");
    const fs::path dir = freshDirectory("refusing_ffmpeg");
    // Runs without --quiet, so that an empty standard output means something: the precompute would
    // have printed its blocks there. No --fps is given, hence the 60 in the message.
    const Finished run = runCapture({"--video", (dir / "v.mp4").string(), "--to", "0.1", "--size", "64x36"},
                                    freshDirectory("refusing_ffmpeg_logs"), tools.string() + ":/usr/bin:/bin");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err, "drift-capture: --video cannot encode 64x36 at 60 frames/s: frame size 64x36 is beyond this "
                       "encoder (ffmpeg exit status 1)\n");
    EXPECT_EQ(run.out, "") << "no precompute";
    EXPECT_TRUE(fs::is_empty(dir));
}

// A partial name passes the longest file name before its output's name does: NAME is cut.
TEST(CaptureOutputs, AnOutputNameUpToTheLongestFileNameIsWritten) {
    // The name has 240 + 4 = 244 characters, which a file system with a limit of 255 accepts. The
    // partial ending adds 19 and would make 263, so the name in front has to be shortened.
    const std::string target = "/shared/" + std::string(240, 'n') + ".mp4";
    const std::string partial = partialNameFor(target, 4242, "0badf00d");
    const std::string name = partial.substr(partial.rfind('/') + 1);
    // A further ending is added to partial names for the scratch files, so room for it has to be
    // left as well.
    EXPECT_LE(name.size() + std::strlen(listScratchSuffix), static_cast<std::size_t>(NAME_MAX)) << partial;
    // The folder must come through untouched and the name be cut from its end. The process ID and
    // the word must stay whole, since they are what keeps two runs apart.
    EXPECT_EQ(partial.rfind("/shared/nnnn", 0), 0u) << partial;
    EXPECT_EQ(partial.substr(partial.size() - std::strlen(".part-4242-0badf00d")), ".part-4242-0badf00d");

    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const fs::path dir = freshDirectory("long_names");
    const fs::path audio = dir / (std::string(240, 'a') + ".wav");
    const fs::path video = dir / (std::string(240, 'v') + ".mp4");
    const Finished run = runCapture({"--audio", audio.string(), "--video", video.string(), "--to", "0.1", "--size",
                                     "64x36", "--audio-length", "0", "--quiet"},
                                    freshDirectory("long_names_logs"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The cut applies to the partial names alone. The finished files carry their full names, and
    // nothing else is left in the folder.
    EXPECT_EQ(filesUnder(dir), (std::set<std::string>{audio.filename().string(), video.filename().string()}));
}

TEST(CaptureOutputs, TwoRunsForOneOutputWriteUnderTwoPartialNames) {
    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const fs::path tools = freshDirectory("naming_ffmpeg_tools");
    const fs::path names = tools / "names.txt";
    // Notes the file it is to write, its last argument, and fails.
    writeStandInFfmpeg(tools, "echo \"$last\" >> '" + names.string() + "'\nexit 1\n");
    const fs::path dir = freshDirectory("naming");
    const std::string video = (dir / "v.mp4").string();
    const fs::path logs = freshDirectory("naming_logs");
    std::vector<std::string> expectedStarts;
    // The runs follow one another and aim at the same output. The failing ffmpeg leaves the name
    // free for the second run, and the file of noted names collects a line from each.
    for (int run = 0; run < 2; ++run) {
        const Spawned spawned = spawnCapture({"--video", video, "--to", "0.1", "--size", "64x36", "--audio-length", "0",
                                              "--quiet"},
                                             logs, tools.string() + ":/usr/bin:/bin");
        EXPECT_EQ(waitFor(spawned).exitCode, 1);
        // The random word of another process cannot be known here, so just the start of the name,
        // up to the process ID, is expected.
        expectedStarts.push_back(partialNameFor(video, spawned.pid, ""));
    }
    const std::vector<std::string> written = words(readText(names));
    // Two lines and not four: the trial frame of each run goes to the real ffmpeg and is not
    // noted.
    ASSERT_EQ(written.size(), 2u) << readText(names);
    EXPECT_NE(written[0], written[1]) << "both runs wrote " << written[0];
    for (std::size_t run = 0; run < written.size(); ++run)
        EXPECT_EQ(written[run].rfind(expectedStarts[run], 0), 0u) << written[run];
}

// How many processes other than this one have `text` in their command line.
int processesMentioning(const std::string& text) {
    int found = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // In /proc the folders with purely numeric names are the processes. This process is left
        // out so that it cannot count itself.
        if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(getpid())) continue;
        std::string command = readText(entry.path() / "cmdline");
        // The kernel separates the arguments with zero bytes. With blanks in their place, `text`
        // may also span several arguments.
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(text) != std::string::npos) ++found;
    }
    return found;
}


// Stops a capture that has all its outputs open, either while it draws or while it renders the
// sound. The exit code, the single closing line, the files left and the processes left must then
// agree with one another.
TEST(CaptureInterrupted, EachStopSignalEndsTheRunCleanlyWithItsExitCode) {
    struct Case {
        int signal;
        // 128 plus the signal's number, as a shell would report it: 2 gives 130, 15 gives 143 and
        // 1 gives 129.
        int exitCode;
        bool duringPrecompute;
        bool toProcessGroup;  // as a terminal's Ctrl-C, which reaches ffmpeg too
        std::string says;
    };
    const std::vector<Case> cases = {
        {SIGINT, 130, false, false, "stopped by SIGINT at frame "},
        {SIGINT, 130, false, true, "stopped by SIGINT at frame "},
        {SIGTERM, 143, false, false, "stopped by SIGTERM at frame "},
        {SIGHUP, 129, false, false, "stopped by SIGHUP at frame "},
        {SIGHUP, 129, false, true, "stopped by SIGHUP at frame "},
        {SIGTERM, 143, true, false, "interrupted before the first frame; no file was written"},
    };
    const bool withVideo = onPath("ffmpeg");
    for (const Case& stop : cases) {
        const fs::path dir = freshDirectory("stopped");
        const fs::path frames = dir / "frames";
        std::vector<std::string> arguments = {"--frames", frames.string(), "--audio", (dir / "exact.wav").string(),
                                              "--audio-centred", (dir / "centred.wav").string(), "--contact-sheet",
                                              (dir / "sheet.png").string(), "--size", "64x36"};
        if (withVideo) arguments.insert(arguments.end(), {"--video", (dir / "show.mp4").string()});
        // The precompute says each block it renders on standard output; 30 s of music is six blocks.
        if (stop.duringPrecompute) arguments.insert(arguments.end(), {"--audio-length", "30"});
        else arguments.insert(arguments.end(), {"--audio-length", "0", "--quiet"});
        const fs::path logs = freshDirectory("stopped_logs");
        const Spawned spawned = spawnCapture(arguments, logs);
        ASSERT_GT(spawned.pid, 0);
        const bool ready = waitUntil(
            [&] {
                // Each stage has its own sign. A first block on standard output means that the
                // precompute runs, and frame 3 on disk means that drawing is under way with at
                // least four frames finished.
                return stop.duringPrecompute ? readText(spawned.out).find("Block: 0/") != std::string::npos
                                             : fs::exists(frames / "frame-000003.png");
            },
            spawned.pid);
        ASSERT_TRUE(ready) << "the capture ended before it could be stopped:\n" << readText(spawned.err);
        // With a minus sign the signal reaches the whole group. ffmpeg may then end before the
        // capture does, and that must not be reported as a failure of the encoder.
        kill(stop.toProcessGroup ? -spawned.pid : spawned.pid, stop.signal);
        int status = 0;
        waitpid(spawned.pid, &status, 0);
        const std::string err = readText(spawned.err);
        const std::string what = std::string(strsignal(stop.signal)) + (stop.toProcessGroup ? " to the group" : "");
        // A run that the signal itself killed has no exit code. It would mean that no handler was
        // in place and that nothing was cleaned up.
        ASSERT_TRUE(WIFEXITED(status)) << what << " ended the capture unhandled";
        EXPECT_EQ(WEXITSTATUS(status), stop.exitCode) << what;
        // Without --quiet, the line that names the renderer comes before the precompute.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), stop.duringPrecompute ? 2 : 1) << what << "\n" << err;
        EXPECT_NE(err.find(stop.says), std::string::npos) << what << "\n" << err;
        // ffmpeg's command line names files in this run's own directory, so a search for that path
        // finds an encoder left behind without being misled by others on the machine.
        EXPECT_EQ(processesMentioning(dir.string()), 0) << what << ": ffmpeg lives on";
        EXPECT_EQ(unfinishedFiles(dir), std::vector<std::string>{}) << what;
        EXPECT_FALSE(fs::exists(dir / "show.mp4")) << what;
        EXPECT_FALSE(fs::exists(dir / "sheet.png")) << what;
        long complete = 0;  // "frames 0 to N are complete"
        const std::size_t named = err.find("frames 0 to ");
        // Twelve is the length of the text searched for, so the number starts right behind it.
        // Frames count from 0: 'frames 0 to 7' means 7 + 1 = 8 files. Without the phrase the count
        // stays 0, which is right for a stop during the precompute.
        if (named != std::string::npos) complete = std::atol(err.c_str() + named + 12) + 1;
        if (stop.duringPrecompute) {
            EXPECT_FALSE(fs::exists(dir / "exact.wav")) << what;
        } else {
            // Frames 0 to 3 were on disk before the signal was sent, so fewer than four would mean
            // that a finished frame was dropped or not counted.
            EXPECT_GE(complete, 4) << what << "\n" << err;
        }
        // The frames folder may not exist yet if the stop came before the first frame, and listing
        // it would then fail.
        const std::set<std::string> kept = fs::exists(frames) ? filesUnder(frames) : std::set<std::string>{};
        // Holds the message to the folder's contents in both directions. An extra file, such as a
        // frame finished after the count was taken, fails as much as one too few.
        EXPECT_EQ(static_cast<long>(kept.size()), complete) << what << "\n" << err;
        for (const std::string& file : kept) EXPECT_EQ(readPng(frames / file).width, 64) << what << ": " << file;
    }
}

// The meter's state after a frame, and a sample buffer with bursts of sound: 0.2 s loud enough
// for a full level, then 0.13 s of silence, over and over.
struct Meter {
    float levelHistory[3];
    float beatCounter;
    bool operator==(const Meter& other) const {
        // Exact comparison of floats is meant here. The same ticks over the same samples must give
        // the same bits, and a tolerance would hide a tick that was run once too often or left
        // out.
        return std::equal(levelHistory, levelHistory + 3, other.levelHistory) && beatCounter == other.beatCounter;
    }
};

Meter meterNow() {
    // Copies the values out of the global state, since the next tick or captured frame overwrites
    // them.
    return {{runState.levelHistory[0], runState.levelHistory[1], runState.levelHistory[2]}, runState.beatCounter};
}

// gtest finds this function through the namespace of Meter, so it must stay in the same one.
// Without it a failed comparison would print raw bytes.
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

// Runs the live show's timer ticks once for the whole suite and records the meter after each. The
// tests then capture frames at chosen times and compare the meter with that record or with a
// second, fresh capture.
class CaptureMeter : public testing::Test {
protected:
    // 400 ticks of 16 ms are 6.4 s, which stays inside the 8 s of sound made below.
    static constexpr int liveTicks = 400;
    // The global state points straight into this buffer, so it must not be resized or freed once
    // useBursts has been called.
    static inline std::vector<std::uint8_t> bursts;
    static inline std::vector<Meter> live;  // after live tick k, at index k

    static void SetUpTestSuite() {
        harness::openContext();
        // The order matters: the context must be open before a program can be built, and the
        // uniforms are looked up in the program just built.
        buildProgram(plainPicture, ProgramKind::Picture);
        lookUpPictureUniforms();
        const int frames = 8 * 44100;
        bursts.resize(static_cast<std::size_t>(frames) * 4);
        for (int frame = 0; frame < frames; ++frame) {
            // 8820 frames are 0.2 s and 14,553 are 0.33 s, so each round is loud for its first 0.2
            // s and silent for the other 0.13 s.
            const bool loud = frame % 14553 < 8820;
            // The sample words are unsigned and silence is 16384, not zero. A loud word is 17,384,
            // a constant offset of 1000 from the middle.
            const unsigned word = loud ? 16384 + 1000 : 16384;
            for (int channel = 0; channel < 2; ++channel) {
                // Four bytes to the frame, low byte first and the left channel before the right.
                // 17,384 is 67 * 256 + 232, so it is stored as 232 and 67.
                bursts[frame * 4 + channel * 2] = word & 0xff;
                bursts[frame * 4 + channel * 2 + 1] = word >> 8;
            }
        }
        useBursts();
        // Earlier tests in the process may have moved the meter, so it is set to zero before the
        // recording starts.
        std::fill_n(runState.levelHistory, 3, 0.0f);
        runState.beatCounter = 0.0f;
        // Element 0 is the state before the first tick. That keeps the index equal to the tick's
        // number, so live[40] is the meter after tick 40.
        live.assign(1, meterNow());
        for (int tick = 1; tick <= liveTicks; ++tick) {
            // The clock is set before the tick is handled, since the handler has to see the time
            // of this very tick.
            headlessSetClock(liveTickTime(tick));
            handleTimerTick();
            live.push_back(meterNow());
        }
    }

    static void useBursts() {
        runState.sampleBuffer = bursts.data();
        // The length is in stereo frames of four bytes each: 8 * 44,100 = 352,800.
        runState.sampleFrameCount = static_cast<std::int32_t>(bursts.size() / 4);
        runState.startTime = 0.0;
    }

    // Repeated before each test, since other code in the process may have pointed the state at
    // another buffer in the meantime.
    void SetUp() override { useBursts(); }
};

TEST_F(CaptureMeter, AFrameAtATickOfTheLiveShowSeesTheLiveMeter) {
    // With a meter that hardly moves, the comparisons would pass even if the ticks were ignored.
    ASSERT_GT(live.back().beatCounter, 20.0f) << "the bursts must drive the beat counter for this test to mean much";
    LiveTicks ticks;
    // One LiveTicks object serves the whole list, which holds neighbours, long jumps ahead and
    // steps back, as from 250 to 100 and from 400 to 7. A step back is the hard case: the meter
    // depends on its history and cannot simply be run on.
    for (int tick : {1, 2, 3, 4, 40, 41, 42, 250, 100, 101, 399, 400, 7}) {
        captureFrame(ticks, liveTickTime(tick));
        EXPECT_EQ(meterNow(), live[tick]) << "frame at tick " << tick;
    }
}

TEST_F(CaptureMeter, AFrameDoesNotDependOnTheFramesCapturedBeforeIt) {
    // The three rates meet the 16 ms ticks differently. At 60 a frame lasts a little longer than
    // one tick, at 24 more than two, and at 125 it lasts 8 ms, so two frames share a tick.
    for (const int fps : {60, 24, 125}) {
        LiveTicks sequence;
        for (int frame = 0; frame <= 5 * fps; ++frame) {
            const double time = static_cast<double>(frame) / fps;
            captureFrame(sequence, time);
            // Kept before the lone capture below, which writes its own result into the same global
            // state.
            const Meter inSequence = meterNow();
            // A lone capture has to run the ticks from the beginning, so just every seventh frame
            // is tried, and the last one. None of 300, 120 and 625 divides by 7, which is why the
            // last frame is named separately.
            if (frame % 7 != 0 && frame != 5 * fps) continue;
            LiveTicks alone;
            // The fresh LiveTicks knows nothing of the frames before. When the two agree, the
            // global state is left as the sequence had it, and the sequence goes on from there
            // with its next frame.
            captureFrame(alone, time);
            EXPECT_EQ(inSequence, meterNow()) << "frame " << frame << " at " << fps << " frames per second";
        }
    }
}

}  // namespace

// The real show under a virtual X server: its console lines, its window, the frames it draws on
// the screen, the bytes its audio device plays, and its ends (Escape and a close request, in the
// show and during the precompute, its window destroyed, no OpenGL 3.0, no display at all).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"
#include "facts.h"
#include "glsl_harness.h"
#include "records.h"
#include "resources.h"
#include "support/program_runs.h"
#include "support/virtual_display.h"

namespace {

using namespace std::chrono_literals;
using namespace program_runs;

constexpr int screenWidth = 1280;
constexpr int screenHeight = 720;
// Each limit is for a loaded two-core machine.
// The sound program built and all its blocks rendered, then the picture program built.
constexpr auto precomputeLimit = 900s;
// The sound program built and block 0 rendered, after which the held copy waits at its first pump.
constexpr auto holdLimit = 600s;
// The window mapped once SDL has made it.
constexpr auto windowLimit = 60s;
// The first frame compiles the picture program's code in the driver.
constexpr auto firstFrameLimit = 300s;
// A key or close request is handled once the frame in progress is done.
constexpr auto requestLimit = 60s;
// The sound device is opened just after "font texture width is".
constexpr auto audioStartLimit = 60s;
// A second of sound played in real time, from the first frame on.
constexpr auto soundLimit = 60s;
constexpr std::size_t sampleRate = 44100;
// A 1280 x 720 frame of the show's 1920 x 1080 picture on llvmpipe.
constexpr auto framesLimit = 120s;
constexpr auto failedStartLimit = 60s;
// The show's 180 s clock starts just after "font texture width is": a show that ends this long
// after that line ended at its run limit.
constexpr auto runLimitEnd = 170s;
// After a key's round trip the key is in the show's connection. A frame may be in progress then,
// and one tick may already be queued ahead of the key; the frame after those two is drawn only once
// the key has been handled.
constexpr int framesAfterAKey = 3;
const std::string clockStartLine = "font texture width is";

VirtualDisplay& display() {
    static VirtualDisplay instance(screenWidth, screenHeight);
    return instance;
}

// One run of the show (or of its held copy) with an output folder of its own, so that no run reads
// another's lines.
class ShowRun {
public:
    ShowRun(const std::string& executable, const std::vector<std::string>& environment, const fs::path& folder) {
        std::vector<std::string> command = {"env", "DISPLAY=" + display().name};
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(std::string(DRIFT_BINARY_DIR) + "/" + executable);
        run = spawnProgram(command, folder);
    }
    ~ShowRun() {
        if (!ended) stopGroup(run);
    }

    std::string output() const { return readText(run.out) + readText(run.err); }
    bool printed(const std::string& text) const { return output().find(text) != std::string::npos; }
    bool printsWithin(const std::string& text, std::chrono::seconds limit) const {
        return waitUntil([&] { return printed(text) || !stillRunning(); }, limit) && printed(text);
    }
    // Waits for "font texture width is", just after which the show's clock starts.
    testing::AssertionResult startsItsClock() {
        if (!printsWithin(clockStartLine, precomputeLimit))
            return testing::AssertionFailure() << "no \"" << clockStartLine << "\": " << howFarItGot() << "\n"
                                               << output();
        clockStarted = std::chrono::steady_clock::now();
        return testing::AssertionSuccess();
    }
    // How a show that has not printed what was waited for stands: ended, with its code or signal,
    // or still running when the limit passed.
    std::string howFarItGot() const {
        siginfo_t info{};
        if (ended || waitid(P_PID, run.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
            return "still running after " + std::to_string(precomputeLimit.count()) + " s";
        if (info.si_code == CLD_EXITED) return "it ended first, with exit code " + std::to_string(info.si_status);
        return "it ended first, on signal " + std::to_string(info.si_status);
    }
    // Still running, and not yet waited for.
    bool stillRunning() const {
        siginfo_t info{};
        return !ended && waitid(P_PID, run.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    std::string findWindow() {
        waitUntil([&] { return !(window = display().windowOf(run.pid, {"--name", "DRIFT - CARRY ON"})).empty(); },
                  windowLimit);
        return window;
    }
    // Every pixel of a frame is tinted by the post pass, so any frame drawn lights the screen; the
    // show's window covers the screen and nothing else draws there.
    bool showsAFrame() const {
        return waitUntil([&] { return display().litPixels() > 0; }, firstFrameLimit);
    }

    // The exit code once the show has ended within `limit`, or nothing (it is then ended).
    std::optional<int> endsWithin(std::chrono::seconds limit) {
        const std::optional<int> code = program_runs::endsWithin(run, limit);
        if (!code) stopGroup(run);
        ended = true;
        return code;
    }

    // Sends an end (a key, a close request, the window destroyed) and checks that the show ended on
    // it with 0: within requestLimit, and not at its run limit.
    testing::AssertionResult endsOn(const std::string& end, const std::function<void()>& send) {
        send();
        const std::optional<int> code = endsWithin(requestLimit);
        if (!code)
            return testing::AssertionFailure()
                   << end << ": the show had not ended " << requestLimit.count() << " s after it\n" << output();
        if (clockStarted && std::chrono::steady_clock::now() - *clockStarted >= runLimitEnd)
            return testing::AssertionFailure() << end << ": ended at its run limit, not on the request";
        if (*code != 0) return testing::AssertionFailure() << end << ": exit code " << *code << "\n" << output();
        return testing::AssertionSuccess();
    }

    std::string window;

private:
    Spawned run;
    bool ended = false;
    std::optional<std::chrono::steady_clock::time_point> clockStarted;
};

class ShowWindow : public testing::Test {
protected:
    void SetUp() override {
        if (display().name.empty() || findOnPath("xprop").empty() || findOnPath("xwininfo").empty())
            GTEST_SKIP() << "needs Xvfb, xdotool, x11-utils and python3 (with python3-xlib)";
        folder = freshDirectory(testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    fs::path folder;

    std::string x(const std::vector<std::string>& command) const { return display().run(command); }
    void key(const std::string& window, const std::string& name) const { display().pressKey(window, name); }
};

std::string expectedConsole() {
    std::string text = "debugging shader.\nshader compilation successful.\nsfx_debuggednblocks: 23\n";
    for (int block = 0; block < 23; ++block) text += "Block: " + std::to_string(block) + "/23\n";
    return text + "debugging shader.\nshader compilation successful.\nfont texture width is: " +
           std::to_string(fontTextureWidth()) + "\n";
}

// The first render block of the real sound program, as the headless precompute makes it.
std::string firstBlockBytes() {
    harness::openContext();
    const Settings saved = settings;
    settings.audioLength = 0.0;
    precomputeSound();
    settings = saved;
    return std::string(reinterpret_cast<const char*>(runState.sampleBuffer), 262144 * 4);
}

constexpr std::size_t bytesPerFrame = 4;

// How many frames the device played from the buffer's first frame on, in order, or nothing if a
// frame was changed, lost or repeated. SDL opens its device paused and plays whole frames of zeros
// until it is unpaused; they are skipped, which loses nothing, since the buffer never holds a zero
// frame (its words are centred on 16384).
std::optional<std::size_t> framesPlayedInOrder(std::string_view played, std::string_view buffer) {
    std::size_t start = 0;
    while (start + bytesPerFrame <= played.size() && played.substr(start, bytesPerFrame).find_first_not_of('\0') ==
                                                            std::string_view::npos)
        start += bytesPerFrame;
    const std::string_view sounding = played.substr(start);
    const std::size_t compared = std::min(sounding.size(), buffer.size()) / bytesPerFrame * bytesPerFrame;
    if (compared == 0 || sounding.substr(0, compared) != buffer.substr(0, compared)) return std::nullopt;
    return compared / bytesPerFrame;
}

TEST_F(ShowWindow, ShowsTheWindowPlaysTheBufferAndEndsOnEscape) {
    const std::string firstBlock = firstBlockBytes();
    const fs::path audio = folder / "played.raw";
    ShowRun show("drift", {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string()}, folder);
    ASSERT_TRUE(show.startsItsClock());
    const std::string window = show.findWindow();
    ASSERT_FALSE(window.empty()) << "no window of the show's within " << windowLimit.count() << " s";
    EXPECT_EQ(show.output().rfind(expectedConsole(), 0), 0u) << show.output();

    EXPECT_EQ(x({"xdotool", "getwindowname", window}), std::string(windowTitle) + "\n");
    EXPECT_NE(x({"xprop", "-id", window, "WM_CLASS"}).find(std::string(windowClass)), std::string::npos);
    const std::string geometry = x({"xwininfo", "-id", window});
    for (const std::string& line : {std::string("Absolute upper-left X:  0\n"), std::string("Absolute upper-left Y:  0\n"),
                                    "Width: " + std::to_string(screenWidth) + "\n",
                                    "Height: " + std::to_string(screenHeight) + "\n"})
        EXPECT_NE(geometry.find(line), std::string::npos) << line << geometry;

    ASSERT_TRUE(show.showsAFrame()) << "no frame reached the screen within " << firstFrameLimit.count()
                                    << " s of the precompute's end";
    // The disk driver writes what the device plays in real time.
    std::optional<std::size_t> played;
    EXPECT_TRUE(waitUntil([&] { return (played = framesPlayedInOrder(readText(audio), firstBlock)) >= sampleRate; },
                          soundLimit))
        << "the device did not play the buffer's first second in order within " << soundLimit.count() << " s ("
        << played.value_or(0) << " frames)";
    key(window, "a");
    EXPECT_TRUE(display().drawsFrames(window, framesAfterAKey, framesLimit))
        << "no " << framesAfterAKey << " frames within " << framesLimit.count() << " s after the key a";
    EXPECT_TRUE(show.stillRunning()) << "any key but Escape does nothing";
    EXPECT_TRUE(show.endsOn("Escape", [&] { key(window, "Escape"); }));
    EXPECT_TRUE(framesPlayedInOrder(readText(audio), firstBlock).has_value())
        << "the device did not play the buffer in order";
}

TEST_F(ShowWindow, CloseRequestEndsTheShowAndNoAudioDeviceIsNotAFailure) {
    ShowRun show("drift", {"SDL_AUDIODRIVER=nosuchdriver"}, folder);
    ASSERT_TRUE(show.startsItsClock());
    EXPECT_TRUE(show.printsWithin("no audio device", audioStartLimit)) << show.output();
    const std::string window = show.findWindow();
    ASSERT_FALSE(window.empty()) << "no window of the show's within " << windowLimit.count() << " s";
    ASSERT_TRUE(show.showsAFrame()) << "no frame reached the screen within " << firstFrameLimit.count()
                                    << " s of the precompute's end";
    EXPECT_TRUE(display().drawsFrames(window, framesAfterAKey, framesLimit))
        << "no " << framesAfterAKey << " frames within " << framesLimit.count() << " s without a sound device";
    EXPECT_TRUE(show.stillRunning()) << "the show goes on silently";
    EXPECT_TRUE(show.endsOn("a close request", [&] { display().requestClose(window); }));
}

// The window's events are handled between the sound blocks: both ends work before the show. The
// held copy of the show waits at its first pump, after block 0, pumping on until the test has sent
// the end and lets it go on; an end that was lost lets the precompute finish.
TEST_F(ShowWindow, EscapeOrACloseRequestDuringThePrecomputeEndsItWithZero) {
    for (const bool escape : {true, false}) {
        const std::string end = escape ? "Escape" : "a close request";
        const fs::path runFolder = freshDirectory(folder.filename().string() + (escape ? "_escape" : "_close"));
        const fs::path release = runFolder / "release";
        ShowRun show("drift-held", {"SDL_AUDIODRIVER=dummy", "DRIFT_PUMP_HOLD=" + release.string()}, runFolder);
        ASSERT_TRUE(waitUntil([&] { return fs::exists(release.string() + ".held") || !show.stillRunning(); }, holdLimit) &&
                    show.stillRunning())
            << end << ": the precompute was not held at its first pump within " << holdLimit.count() << " s\n"
            << show.output();
        const std::string window = show.findWindow();
        ASSERT_FALSE(window.empty()) << end << ": no window of the show's within " << windowLimit.count() << " s";
        if (escape)
            key(window, "Escape");
        else
            display().requestClose(window);
        std::ofstream(release).close();
        EXPECT_TRUE(waitUntil([&] { return !show.stillRunning() || show.printed(clockStartLine); }, requestLimit))
            << end << ": the show neither ended nor finished its precompute within " << requestLimit.count() << " s";
        EXPECT_FALSE(show.printed(clockStartLine)) << end << " was lost: the precompute went on to its end\n"
                                                   << show.output();
        const std::optional<int> code = show.endsWithin(0s);
        EXPECT_EQ(code, 0) << end << "\n" << show.output();
    }
}

// `xdotool windowclose` destroys the window outright, as no user can; the show ends as on a close
// request, not on the X error of its next swap.
TEST_F(ShowWindow, WindowDestroyedByAnotherClientEndsTheShowWithZero) {
    ShowRun show("drift", {"SDL_AUDIODRIVER=dummy"}, folder);
    ASSERT_TRUE(show.startsItsClock());
    const std::string window = show.findWindow();
    ASSERT_FALSE(window.empty()) << "no window of the show's within " << windowLimit.count() << " s";
    ASSERT_TRUE(show.showsAFrame()) << "no frame reached the screen within " << firstFrameLimit.count()
                                    << " s of the precompute's end";
    EXPECT_TRUE(show.endsOn("the window destroyed", [&] { x({"xdotool", "windowclose", window}); }));
    EXPECT_FALSE(show.printed("X Error")) << show.output();
}

TEST_F(ShowWindow, WithoutOpenGl30ItSaysSoAndExitsWithOne) {
    ShowRun show("drift", {"MESA_GL_VERSION_OVERRIDE=2.1"}, folder);
    EXPECT_EQ(show.endsWithin(failedStartLimit), 1) << show.output();
    EXPECT_TRUE(show.printed("drift: needs an OpenGL 3.0 compatibility context")) << show.output();
}

// A buffer of distinct frames, none of them zero, and what a device might have made of it.
TEST(PlayedSound, OnlyTheDevicesLeadingSilenceIsSkipped) {
    std::string buffer;
    for (std::uint32_t frame = 1; frame <= 64; ++frame)
        buffer.append(reinterpret_cast<const char*>(&frame), bytesPerFrame);
    const std::string silence(4096 * bytesPerFrame, '\0');
    const std::string frame3 = buffer.substr(3 * bytesPerFrame, bytesPerFrame);
    std::string changed = buffer;
    changed[10 * bytesPerFrame + 1] ^= 1;
    struct Case {
        const char* name;
        std::string played;
        std::optional<std::size_t> frames;
    };
    const Case cases[] = {
        {"the whole buffer", buffer, 64},
        {"after the paused device's silence", silence + buffer, 64},
        {"a start, then the process ended", silence + buffer.substr(0, 20 * bytesPerFrame), 20},
        {"more than the buffer", buffer + buffer, 64},
        {"a byte of a frame changed", silence + changed, std::nullopt},
        {"a frame lost", buffer.substr(0, 3 * bytesPerFrame) + buffer.substr(4 * bytesPerFrame), std::nullopt},
        {"a frame repeated", buffer.substr(0, 4 * bytesPerFrame) + frame3 + buffer.substr(4 * bytesPerFrame),
         std::nullopt},
        {"the first frame lost", silence + buffer.substr(bytesPerFrame), std::nullopt},
        {"silence inside the sound", buffer.substr(0, 8) + silence + buffer.substr(8), std::nullopt},
        {"silence only", silence, std::nullopt},
        {"silence that ends inside a frame", silence + std::string(2, '\0') + buffer, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(framesPlayedInOrder(c.played, buffer), c.frames) << c.name;
}

// An X display number that no server listens on here.
std::string unusedDisplay() {
    int number = 4711;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    return ":" + std::to_string(number);
}

// With no display, or one that does not answer, the show says so in one line (no line of SDL's or
// libwayland's before it, even without XDG_RUNTIME_DIR) and exits with 1 before any work; a video
// driver that shows nothing, asked for by name, is refused too.
TEST(ShowWithoutDisplay, SaysWhichDisplayIsMissingAndRefusesVideoDriversThatShowNothing) {
    const fs::path folder = freshDirectory("no_display");
    const std::string unreachable = unusedDisplay();
    struct Case {
        std::vector<std::string> environment;
        std::string says;
    };
    const Case cases[] = {
        {{}, "drift: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {{"DISPLAY=" + unreachable}, "drift: cannot open display " + unreachable + "\n"},
        {{"SDL_VIDEODRIVER=offscreen"}, "drift: no display: SDL offers only its offscreen video driver"},
        {{"SDL_VIDEODRIVER=dummy"}, "drift: no display: SDL offers only its dummy video driver"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR"};
        command.insert(command.end(), c.environment.begin(), c.environment.end());
        command.push_back(std::string(DRIFT_BINARY_DIR) + "/drift");
        const Spawned show = spawnProgram(command, folder);
        const std::optional<int> code = endsWithin(show, failedStartLimit);
        if (!code) stopGroup(show);
        EXPECT_EQ(code, 1) << c.says;
        const std::string text = readText(show.out) + readText(show.err);
        EXPECT_EQ(text.rfind(c.says, 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

}  // namespace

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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core.h"
#include "facts.h"
#include "glsl_harness.h"
#include "records.h"
#include "resources.h"
#include "shell_commands.h"

namespace {

using namespace std::chrono_literals;

constexpr int screenWidth = 1280;
constexpr int screenHeight = 720;
constexpr auto precomputeLimit = 1500s;
// A key or close request is handled once the frame in progress is done; on a loaded two-core
// machine the first frame, which compiles the picture program's code, can take a long while.
constexpr auto frameLimit = 300s;

std::string displayName;
pid_t serverPid = 0;

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outputPath) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (const std::string& assignment : environment) putenv(strdup(assignment.c_str()));
    const std::string output = outputPath.empty() ? "/dev/null" : outputPath;
    freopen(output.c_str(), "w", stdout);
    freopen(output.c_str(), "a", stderr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(strdup(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// The exit code, or -1 if the process is still running after `limit` (it is then killed).
int exitCode(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool waitForText(const std::string& path, const std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fileText(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Starts Xvfb on a free display number of its own choice, which it writes to a pipe once it
// accepts clients; returns that display's name, or "" if the server did not start. -noreset: a
// server left without clients resets, and refuses the clients that connect meanwhile.
std::string startServer() {
    int fds[2];
    if (pipe(fds) != 0) return "";
    serverPid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24", "-nolisten", "tcp",
                       "-noreset"},
                      {}, "");
    close(fds[1]);
    std::string number;
    char digit = 0;
    while (read(fds[0], &digit, 1) == 1 && digit != '\n') number += digit;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

class ShowWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"Xvfb", "xdotool", "xprop", "xwininfo"})
            if (!installed(tool)) return;
        // The system's python3, which has Debian's python3-xlib, sends the close request.
        if (std::system("/usr/bin/python3 -c 'import Xlib' > /dev/null 2>&1") != 0) return;
        displayName = startServer();
    }

    static void TearDownTestSuite() {
        if (serverPid > 0) kill(serverPid, SIGTERM);
        if (serverPid > 0) waitpid(serverPid, nullptr, 0);
        serverPid = 0;
    }

    void SetUp() override {
        if (displayName.empty()) GTEST_SKIP() << "needs Xvfb, xdotool, x11-utils and python3 (with python3-xlib)";
        output = testing::TempDir() + "drift_show_" + std::to_string(getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    }

    std::string output;

    pid_t startShow(std::vector<std::string> environment) {
        environment.push_back("DISPLAY=" + displayName);
        return spawn({std::string(DRIFT_BINARY_DIR) + "/drift"}, environment, output);
    }

    std::string x(const std::string& command) { return shell("DISPLAY=" + displayName + " " + command + " 2>&1"); }

    // The show's window covers the screen, and nothing else draws there.
    long litPixels() {
        return std::atol(x(std::string("/usr/bin/python3 ") + DRIFT_SOURCE_DIR + "/tests/screen_lit.py").c_str());
    }

    bool waitForPicture(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (litPixels() == 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(200ms);
        }
        return true;
    }

    void sendCloseRequest(const std::string& window) {
        shell("DISPLAY=" + displayName + " /usr/bin/python3 " + DRIFT_SOURCE_DIR + "/tests/close_window.py " + window);
    }

    // The window of this show: the server may not yet have destroyed the window of the show
    // before it, whose process has already ended, and an event sent there would be lost.
    std::string showWindow(pid_t show) {
        std::string id = x("xdotool search --sync --limit 1 --pid " + std::to_string(show) + " --name 'DRIFT - CARRY ON'");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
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

bool stillRunning(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

TEST_F(ShowWindow, ShowsTheWindowPlaysTheBufferAndEndsOnEscape) {
    const std::string audio = testing::TempDir() + "drift_show_audio_" + std::to_string(getpid()) + ".raw";
    const pid_t show = startShow({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio});
    ASSERT_TRUE(waitForText(output, "font texture width is", precomputeLimit)) << fileText(output);
    const std::string window = showWindow(show);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(fileText(output).rfind(expectedConsole(), 0), 0u) << fileText(output);

    EXPECT_EQ(x("xdotool getwindowname " + window), std::string(windowTitle) + "\n");
    EXPECT_NE(x("xprop -id " + window + " WM_CLASS").find(std::string(windowClass)), std::string::npos);
    const std::string geometry = x("xwininfo -id " + window);
    for (const std::string& line : {std::string("Absolute upper-left X:  0\n"), std::string("Absolute upper-left Y:  0\n"),
                                    "Width: " + std::to_string(screenWidth) + "\n",
                                    "Height: " + std::to_string(screenHeight) + "\n"})
        EXPECT_NE(geometry.find(line), std::string::npos) << line << geometry;

    // Every pixel of a frame is tinted by the post pass, so any frame drawn lights the screen.
    EXPECT_TRUE(waitForPicture(frameLimit)) << "no frame reached the screen after the precompute";
    std::this_thread::sleep_for(2s);
    x("xdotool key --window " + window + " a");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(stillRunning(show)) << "any key but Escape does nothing";
    x("xdotool key --window " + window + " Escape");
    EXPECT_EQ(exitCode(show, frameLimit), 0);

    const std::optional<std::size_t> frames = framesPlayedInOrder(fileText(audio), firstBlockBytes());
    ASSERT_TRUE(frames.has_value()) << "the device did not play the buffer in order";
    EXPECT_GE(*frames, 44100u) << "the device played less than a second";
    std::remove(audio.c_str());
}

TEST_F(ShowWindow, CloseRequestEndsTheShowAndNoAudioDeviceIsNotAFailure) {
    const pid_t show = startShow({"SDL_AUDIODRIVER=nosuchdriver"});
    ASSERT_TRUE(waitForText(output, "font texture width is", precomputeLimit)) << fileText(output);
    const std::string window = showWindow(show);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForText(output, "no audio device", 10s)) << fileText(output);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(stillRunning(show)) << "the show goes on silently";
    sendCloseRequest(window);
    EXPECT_EQ(exitCode(show, frameLimit), 0);
}

// The window's events are handled between the sound blocks: both ends work before the show. They
// are sent once the first block's events have been handled.
TEST_F(ShowWindow, EscapeOrACloseRequestDuringThePrecomputeEndsItWithZero) {
    for (const bool escape : {true, false}) {
        const pid_t show = startShow({"SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(waitForText(output, "Block: 1/23", precomputeLimit)) << fileText(output);
        const std::string window = showWindow(show);
        ASSERT_FALSE(window.empty());
        if (escape)
            x("xdotool key --window " + window + " Escape");
        else
            sendCloseRequest(window);
        EXPECT_EQ(exitCode(show, frameLimit), 0) << (escape ? "Escape" : "a close request");
        EXPECT_EQ(fileText(output).find("font texture width is"), std::string::npos)
            << (escape ? "Escape" : "a close request") << " waited for the end of the precompute\n" << fileText(output);
    }
}

// `xdotool windowclose` destroys the window outright, as no user can; the show ends as on a close
// request, not on the X error of its next swap.
TEST_F(ShowWindow, WindowDestroyedByAnotherClientEndsTheShowWithZero) {
    const pid_t show = startShow({"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(waitForText(output, "font texture width is", precomputeLimit)) << fileText(output);
    const std::string window = showWindow(show);
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(1s);
    x("xdotool windowclose " + window);
    EXPECT_EQ(exitCode(show, frameLimit), 0) << fileText(output);
    EXPECT_EQ(fileText(output).find("X Error"), std::string::npos) << fileText(output);
}

TEST_F(ShowWindow, WithoutOpenGl30ItSaysSoAndExitsWithOne) {
    const pid_t show = startShow({"MESA_GL_VERSION_OVERRIDE=2.1"});
    EXPECT_EQ(exitCode(show, 60s), 1);
    const std::string text = fileText(output);
    EXPECT_NE(text.find("drift: needs an OpenGL 3.0 compatibility context"), std::string::npos) << text;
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
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    return ":" + std::to_string(number);
}

// With no display, or one that does not answer, the show says so in one line (no line of SDL's or
// libwayland's before it, even without XDG_RUNTIME_DIR) and exits with 1 before any work; a video
// driver that shows nothing, asked for by name, is refused too.
TEST(ShowWithoutDisplay, SaysWhichDisplayIsMissingAndRefusesVideoDriversThatShowNothing) {
    const std::string output = testing::TempDir() + "drift_no_display_" + std::to_string(getpid()) + ".txt";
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
        const pid_t show = spawn(command, {}, output);
        EXPECT_EQ(exitCode(show, 60s), 1) << c.says;
        const std::string text = fileText(output);
        EXPECT_EQ(text.rfind(c.says, 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    std::remove(output.c_str());
}

}  // namespace

// drift-studio run as a program under a virtual X server of the test process's own (Xvfb), its
// window found and driven with xdotool, its title and output read: for the studio's tests and its
// benchmark.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "program_runs.h"
#include "shell_commands.h"

namespace studio_runs {

using namespace std::chrono_literals;
using namespace program_runs;

inline constexpr auto startLimit = 120s;
// A key is handled between frames; a frame that first draws a row compiles its program.
inline constexpr auto keyLimit = 60s;
inline const std::string studio = std::string(DRIFT_BINARY_DIR) + "/drift-studio";

inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The Xvfb server of the test process, on a display number of its own choice. -noreset: a server
// left without clients between two runs resets, and refuses the clients that connect meanwhile.
class VirtualDisplay {
public:
    VirtualDisplay() {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!installed(tool)) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        server = spawnProgram({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"},
                              freshDirectory("xvfb"));
        close(fds[1]);
        std::string number;
        char digit = 0;
        while (read(fds[0], &digit, 1) == 1 && digit != '\n') number += digit;
        close(fds[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() {
        if (server.pid > 0) kill(server.pid, SIGTERM);
        if (server.pid > 0) waitFor(server);
    }
    std::string name;

private:
    Spawned server;
};

inline VirtualDisplay& display() {
    static VirtualDisplay instance;
    return instance;
}

// One studio process with its window: its title, its keys, its output.
class StudioRun {
public:
    StudioRun(const std::vector<std::string>& arguments, const std::string& audioDriver, const fs::path& folder,
              const std::vector<std::string>& environment = {}, const std::string& program = studio)
        : folder(folder) {
        // A state folder of the run's own, so that no run starts where another left off.
        std::vector<std::string> command = {"env", "-C", folder.string(), "DISPLAY=" + display().name,
                                            "SDL_AUDIODRIVER=" + audioDriver,
                                            "XDG_STATE_HOME=" + (folder / "state").string()};
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(program);
        command.insert(command.end(), arguments.begin(), arguments.end());
        run = spawnProgram(command, folder);
        waitUntil([&] { return !(window = findWindow()).empty() || exited(); }, startLimit);
        waitUntil([&] { return title().find(" s | row ") != std::string::npos || exited(); }, startLimit);
    }
    ~StudioRun() {
        if (!ended) {
            kill(-run.pid, SIGKILL);
            waitFor(run);
        }
    }

    std::string title() const {
        if (window.empty()) return "";
        std::string text = shell("DISPLAY=" + display().name + " xdotool getwindowname " + window + " 2>/dev/null");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    double time() const { return std::strtod(title().c_str(), nullptr); }
    double beats() const {
        const std::string text = title();
        const std::size_t at = text.find("iNBeats ");
        return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + 8, nullptr);
    }
    void keys(const std::string& names) const {
        shell("DISPLAY=" + display().name + " xdotool key --window " + window + " " + names);
    }
    // Waits for the title's time to be `expected` (two decimals, as shown).
    bool reaches(double expected) const {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.2f s |", expected);
        return waitUntil([&] { return title().rfind(shown, 0) == 0; }, keyLimit);
    }
    std::string out() const { return readText(run.out); }
    std::string err() const { return readText(run.err); }
    bool printed(const std::string& text, std::size_t times = 1) const {
        return waitUntil([&] { return occurrences(out() + err(), text) >= times; }, keyLimit);
    }
    // Escape, and the exit code.
    int end() {
        keys("Escape");
        ended = true;
        const Finished finished = waitFor(run);
        lastOut = finished.out;
        lastErr = finished.err;
        return finished.exitCode;
    }
    // The exit code once the studio has ended by itself.
    int exitCode() {
        ended = true;
        const Finished finished = waitFor(run);
        lastOut = finished.out;
        lastErr = finished.err;
        return finished.exitCode;
    }
    // A left click at (x, y) of the window.
    void click(int x, int y) const {
        shell("DISPLAY=" + display().name + " xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
              std::to_string(y) + " click 1");
    }
    // What the window shows, controls included, as a PNG file.
    void windowImage(const fs::path& png) const {
        shell("DISPLAY=" + display().name + " /usr/bin/python3 " + DRIFT_SOURCE_DIR + "/tests/window_image.py " +
              window + " " + png.string());
    }
    bool exited() const { return kill(run.pid, 0) != 0 || waitpid(run.pid, nullptr, WNOHANG) == run.pid; }

    // F12: the snapshot's path and its time as printed in full.
    std::pair<std::string, std::string> snapshot() const {
        const std::size_t before = occurrences(out(), "snapshot: ");
        keys("F12");
        if (!printed("snapshot: ", before + 1)) return {};
        static const std::regex line(R"(snapshot: (\S+) at (\S+) s)");
        const std::string text = out();
        std::vector<std::pair<std::string, std::string>> found;
        for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
            found.emplace_back((*it)[1].str(), (*it)[2].str());
        return found.back();
    }

    std::string window;
    fs::path folder;
    std::string lastOut, lastErr;

private:
    std::string findWindow() const {
        std::string id = shell("DISPLAY=" + display().name + " xdotool search --limit 1 --class drift-studio 2>/dev/null");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    Spawned run;
    bool ended = false;
};

// A scratch copy of the program files, edited as editors save.
class ScratchShaders {
public:
    explicit ScratchShaders(const fs::path& folder) : root(folder / "shaders") {
        fs::copy(fs::path(DRIFT_SOURCE_DIR) / "shaders", root, fs::copy_options::recursive);
    }
    std::string read(const std::string& file) const { return readText(root / file); }
    void writeInPlace(const std::string& file, const std::string& text) const {
        std::ofstream(root / file, std::ios::binary | std::ios::trunc) << text;
    }
    void writeAndRename(const std::string& file, const std::string& text) const {
        std::ofstream(root / (file + ".new"), std::ios::binary) << text;
        fs::rename(root / (file + ".new"), root / file);
    }
    // The file gone for longer than a poll, then back.
    void deleteAndCreate(const std::string& file, const std::string& text) const {
        fs::remove(root / file);
        std::this_thread::sleep_for(600ms);
        std::ofstream(root / file, std::ios::binary) << text;
    }
    fs::path root;
};

inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace studio_runs

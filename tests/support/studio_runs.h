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
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_runs.h"
#include "virtual_display.h"

namespace studio_runs {

using namespace std::chrono_literals;
using namespace program_runs;

// Start-up precomputes the music and compiles the first row's program.
inline constexpr auto startLimit = 300s;
// A key is handled between frames; a frame that first draws a row compiles its program.
inline constexpr auto keyLimit = 60s;
// A saved program file is seen at the next poll and compiled; a sound file's music is precomputed
// again one block per frame.
inline constexpr auto reloadLimit = 180s;
// Escape is handled between frames; the studio has no run limit of its own.
inline constexpr auto endLimit = 60s;
inline const std::string studio = std::string(DRIFT_BINARY_DIR) + "/drift-studio";
// The studio's line on standard output, once a second, ends so.
inline const std::string statusLineEnd = "| drift-studio\n";

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

inline VirtualDisplay& display() {
    static VirtualDisplay instance(1024, 768);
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
        waitUntil([&] { return !(window = display().windowOf(run.pid, {"--class", "drift-studio"})).empty() || exited(); },
                  startLimit);
        if (!window.empty())
            waitUntil([&] { return title().find(" s | row ") != std::string::npos || exited(); }, startLimit);
    }
    ~StudioRun() {
        if (!ended) stopGroup(run);
    }

    // Empty, or what is missing: the window, or the title of its first frame, within startLimit.
    std::string startProblem() const {
        if (window.empty()) return "no drift-studio window within " + std::to_string(startLimit.count()) + " s: " + err();
        if (title().find(" s | row ") == std::string::npos)
            return "no frame's time in the title within " + std::to_string(startLimit.count()) + " s: " + title();
        return "";
    }

    std::string title() const {
        if (window.empty()) return "";
        std::string text = display().run({"xdotool", "getwindowname", window});
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    double time() const { return std::strtod(title().c_str(), nullptr); }
    double beats() const {
        const std::string text = title();
        const std::size_t at = text.find("iNBeats ");
        return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + 8, nullptr);
    }
    // Key names separated by blanks, as xdotool takes them.
    void keys(const std::string& names) const {
        std::vector<std::string> command = {"xdotool", "key", "--window", window};
        for (const std::string& name : words(names)) command.push_back(name);
        display().run(command);
    }
    // Waits for the title's time to be `expected` (two decimals, as shown).
    bool reaches(double expected) const {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.2f s |", expected);
        return waitUntil([&] { return title().rfind(shown, 0) == 0; }, keyLimit);
    }
    // Waits until the studio has printed its once-a-second status line `count` more times: its
    // loop has run on for that many seconds since the call.
    bool runsOnFor(int count) const {
        const std::size_t before = occurrences(out(), statusLineEnd);
        return waitUntil([&] { return occurrences(out(), statusLineEnd) >= before + count; }, keyLimit + count * 1s);
    }
    std::string out() const { return readText(run.out); }
    std::string err() const { return readText(run.err); }
    bool printed(const std::string& text, std::size_t times = 1,
                 std::chrono::seconds limit = reloadLimit) const {
        return waitUntil([&] { return occurrences(out() + err(), text) >= times; }, limit);
    }
    // Escape, and the exit code as exitCode() gives it. Not through xdotool, whose release after
    // the studio has gone would leave Escape down for the next studio on this display.
    int end() {
        display().pressKey(window, "Escape");
        return exitCode();
    }
    // The exit code once the studio has ended by itself, within endLimit; -1 when it has not (it
    // is then ended) or a signal ended it.
    int exitCode() {
        ended = true;
        const std::optional<int> code = endsWithin(run, endLimit);
        if (!code) stopGroup(run);
        lastOut = readText(run.out);
        lastErr = readText(run.err) + (code ? "" : "(no end within " + std::to_string(endLimit.count()) + " s)");
        return code.value_or(-1);
    }
    // A left click at (x, y) of the window.
    void click(int x, int y) const {
        display().run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }
    // What the window shows, controls included, as a PNG file.
    void windowImage(const fs::path& png) const {
        display().run({systemPython, xHelper("window_image.py"), window, png.string()});
    }
    bool exited() const { return kill(run.pid, 0) != 0 || waitpid(run.pid, nullptr, WNOHANG) == run.pid; }

    // F12: the snapshot's path and its time as printed in full.
    std::pair<std::string, std::string> snapshot() const {
        const std::size_t before = occurrences(out(), "snapshot: ");
        keys("F12");
        if (!printed("snapshot: ", before + 1, keyLimit)) return {};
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

// The text with the first `from` replaced; a text without it is a mistake of the caller's.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::invalid_argument("the text holds no \"" + from + "\"");
    return text.replace(at, from.size(), to);
}

}  // namespace studio_runs

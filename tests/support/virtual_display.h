// A virtual X server (Xvfb) of the test process's own, and what the tests ask of it: X commands run
// against it, a process's window, the frames drawn into a window, a key pressed in a window, a close
// request as a window manager sends it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/child_process.h"
#include "program_runs.h"

namespace program_runs {

// The Python helpers beside this header run on the system's python3, which has Debian's
// python3-xlib.
inline const std::string systemPython = "/usr/bin/python3";
inline std::string xHelper(const std::string& name) {
    return std::string(DRIFT_SOURCE_DIR) + "/tests/support/" + name;
}

class VirtualDisplay {
public:
    // The server picks a free display number and writes it to a pipe once it accepts clients.
    // -noreset: a server left without clients between two runs resets, and refuses the clients
    // that connect meanwhile.
    VirtualDisplay(int width, int height) {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (findOnPath(tool).empty()) return;
        if (!runForOutput({systemPython, "-c", "import Xlib.ext.damage"})) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        server = spawnProgram({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                               "-noreset"},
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
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // A command's standard output alone, or "" when it failed: its standard error (xdotool's
    // warnings without a window manager, a window destroyed while it looked) goes to the test's own.
    std::string run(const std::vector<std::string>& command) const {
        std::vector<std::string> onDisplay = {"env", "DISPLAY=" + name};
        onDisplay.insert(onDisplay.end(), command.begin(), command.end());
        return runForOutput(onDisplay).value_or("");
    }

    // The window of process `pid` that `xdotool search` finds by `filter` ({"--name", TEXT},
    // {"--class", NAME}), or "" while there is none. xdotool 3.20160805 ignores --pid beside another
    // filter unless --all is given; only a number is an answer.
    std::string windowOf(pid_t pid, const std::vector<std::string>& filter) const {
        std::vector<std::string> search = {"xdotool", "search", "--all", "--limit", "1", "--pid", std::to_string(pid)};
        search.insert(search.end(), filter.begin(), filter.end());
        const std::string found = run(search);
        const std::string id = found.substr(0, found.find('\n'));
        const bool number = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
        return number && found == id + "\n" ? id : "";
    }

    // Waits until `count` frames have been drawn into the window after this call (X DAMAGE events),
    // within `limit`.
    bool drawsFrames(const std::string& window, int count, std::chrono::seconds limit) const {
        return run({systemPython, xHelper("new_frames.py"), window, std::to_string(count),
                    std::to_string(limit.count())}) == "drawn\n";
    }

    // A key pressed and released in the window, as events to it alone (see press_key.py for why
    // not xdotool's), in the window's connection when this returns.
    void pressKey(const std::string& window, const std::string& keysym) const {
        run({systemPython, xHelper("press_key.py"), window, keysym});
    }

    // The close request of a window manager, which the server has handled when this returns.
    void requestClose(const std::string& window) const { run({systemPython, xHelper("close_window.py"), window}); }

    // How many pixels of the screen are not black.
    long litPixels() const { return std::atol(run({systemPython, xHelper("screen_lit.py")}).c_str()); }

    std::string name;

private:
    Spawned server;
};

}  // namespace program_runs

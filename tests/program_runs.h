// Other programs run from a test as a shell runs a command, and the files they leave: a scratch
// folder per test process, programs started by drift-capture's spawner in their own process
// group with their output in files, and small readers of what they wrote.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/child_process.h"

namespace program_runs {

namespace fs = std::filesystem;

// Every folder a test process writes lies under one of its own, removed when its tests end.
inline fs::path processDirectory() {
    return fs::path(testing::TempDir()) /
           (std::string(program_invocation_short_name) + "_" + std::to_string(getpid()));
}

class RemoveProcessDirectory : public testing::Environment {
public:
    void TearDown() override { fs::remove_all(processDirectory()); }
};
inline const testing::Environment* const removeProcessDirectory =
    testing::AddGlobalTestEnvironment(new RemoveProcessDirectory);

inline fs::path freshDirectory(const std::string& name) {
    const fs::path dir = processDirectory() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every file under dir, by path relative to it.
inline std::set<std::string> filesUnder(const fs::path& dir) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir).string());
    return files;
}

// A command line written with {d} for a folder, split into its words.
inline std::string replaceDir(std::string text, const fs::path& dir) {
    for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, dir.string());
    return text;
}

inline std::vector<std::string> words(const std::string& line) {
    std::istringstream stream(line);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

struct Spawned {
    pid_t pid = -1;
    fs::path out;
    fs::path err;
};

struct Finished {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts a program (found on the PATH unless its name has a slash) in a process group of its own,
// with no input, standard output and error in files in `logs`, and the stop signals at their
// defaults (a runner started under nohup must not pass its ignored SIGHUP on); `pathVariable`,
// when given, replaces the PATH the program sees.
inline Spawned spawnProgram(const std::vector<std::string>& command, const fs::path& logs,
                            const std::string& pathVariable = "") {
    Spawned spawned{-1, logs / "stdout.txt", logs / "stderr.txt"};
    const int out = open(spawned.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(spawned.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ChildStart start;
    start.streams = {-1, out, err};
    start.group = ChildGroup::Own;
    start.pathVariable = pathVariable;
    start.defaultSignals = {SIGINT, SIGTERM, SIGHUP};
    if (out >= 0 && err >= 0) spawned.pid = spawnChild(command, start);
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    return spawned;
}

// Waits for the program and collects what it wrote; the exit code stays -1 when a signal ended it.
inline Finished waitFor(const Spawned& spawned) {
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

inline Finished runProgram(const std::vector<std::string>& command, const fs::path& logs,
                           const std::string& pathVariable = "") {
    return waitFor(spawnProgram(command, logs, pathVariable));
}

}  // namespace program_runs

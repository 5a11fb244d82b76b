#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "outputs.h"

extern char** environ;

namespace {

// Starts the program with standard output on `output` (or ours when it is negative).
pid_t spawnProgram(const std::vector<std::string>& arguments, int output) {
    const std::string program = findOnPath(arguments.front());
    if (program.empty()) return -1;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

bool exitedCleanly(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string readUntilEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

bool runToCompletion(const std::vector<std::string>& arguments) {
    const pid_t pid = spawnProgram(arguments, -1);
    return pid > 0 && exitedCleanly(pid);
}

std::optional<std::string> runForOutput(const std::vector<std::string>& arguments) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = spawnProgram(arguments, ends[1]);
    close(ends[1]);
    const std::string output = pid > 0 ? readUntilEnd(ends[0]) : std::string();
    close(ends[0]);
    if (pid <= 0 || !exitedCleanly(pid)) return std::nullopt;
    return output;
}

void appendArguments(std::vector<std::string>& arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
}

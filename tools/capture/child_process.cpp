/*
 * Starts programs with posix_spawn and collects their exit status. Both ways of running, one that
 * polls for a stop request and one that gathers standard output, start through spawnInOurGroup and
 * then wait for the program, so that it does not linger as a zombie. Success means a normal exit
 * with code 0; an end by a signal is not one.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "outputs.h"

extern char** environ;

namespace {

constexpr std::chrono::milliseconds stopPollInterval{20};

bool succeeded(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool exitedCleanly(pid_t pid) {
    int status = 0;
    // A signal handled in this process can interrupt the wait, which is then taken up again;
    // giving up would leave the program unreaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return succeeded(status);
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

pid_t spawnInOurGroup(const std::vector<std::string>& arguments, ChildStreams streams) {
    const std::string program = findOnPath(arguments.front());
    if (program.empty()) return -1;
    std::vector<char*> argv;
    // The pointers reach into `arguments`, which outlives the call; the list must end with a null
    // pointer.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so a pipe opened with O_CLOEXEC reaches the program
    // only as this stream.
    if (streams.output >= 0) posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
    if (streams.error >= 0) posix_spawn_file_actions_adddup2(&actions, streams.error, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so SIGPIPE has to be put back explicitly.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed ? -1 : pid;
}

RunEnd runToCompletion(const std::vector<std::string>& arguments, const std::function<bool()>& stopRequested) {
    const pid_t pid = spawnInOurGroup(arguments, {});
    if (pid <= 0) return RunEnd::Failed;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (stopRequested()) return RunEnd::Stopped;
            return succeeded(status) ? RunEnd::Succeeded : RunEnd::Failed;
        }
        if (ended < 0 && errno != EINTR) return RunEnd::Failed;
        if (stopRequested()) {
            // The pid is positive here, so the signal goes to this program alone. The wait that
            // follows has no time limit.
            kill(pid, SIGTERM);
            exitedCleanly(pid);
            return RunEnd::Stopped;
        }
        std::this_thread::sleep_for(stopPollInterval);
    }
}

std::optional<std::string> runForOutput(const std::vector<std::string>& arguments) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = spawnInOurGroup(arguments, {-1, ends[1], -1});
    // Our copy of the write end must be closed before reading, or the read would never see the end
    // of the output.
    close(ends[1]);
    // Read before waiting for the exit: a program that filled the pipe would block, and neither
    // side would go on.
    const std::string output = pid > 0 ? readUntilEnd(ends[0]) : std::string();
    close(ends[0]);
    if (pid <= 0 || !exitedCleanly(pid)) return std::nullopt;
    return output;
}

// `more` must be another vector, since insert may not take iterators into the vector it grows.
void appendArguments(std::vector<std::string>& arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
}

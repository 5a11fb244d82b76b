/*
 * Starts programs with posix_spawn and collects their exit status or their output. spawnChild
 * resolves the program, builds its argument and environment arrays and returns a pid that its
 * caller has to reap. runToCompletion polls that pid so that it can answer a stop request
 * meanwhile, whereas runForOutput drains a pipe first and waits afterwards. For both, success is a
 * normal exit with code 0.
 */
#include "lib/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

constexpr std::chrono::milliseconds stopPollInterval{20};
constexpr const char* pathPrefix = "PATH=";

bool succeeded(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reaps the child, waiting again when a signal interrupts the wait. A child ended by a signal
// counts as not clean.
bool exitedCleanly(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return succeeded(status);
}

// The end comes once every write end of the pipe is closed, the child's copies included.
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

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The pointers lead into the strings themselves, so `texts` must stay alive and unchanged while
// they are in use. The closing null marks the end of the array for posix_spawn.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Our environment, with the PATH replaced when one is given.
std::vector<std::string> childEnvironment(const std::string& pathVariable) {
    std::vector<std::string> environment;
    const std::size_t prefixLength = std::strlen(pathPrefix);
    for (char** entry = environ; *entry; ++entry)
        if (pathVariable.empty() || std::strncmp(*entry, pathPrefix, prefixLength) != 0)
            environment.emplace_back(*entry);
    if (!pathVariable.empty()) environment.push_back(pathPrefix + pathVariable);
    return environment;
}

// dup2 leaves the copy without close-on-exec, which is how a pipe end opened with O_CLOEXEC still
// reaches the child as its standard stream.
void addStreams(posix_spawn_file_actions_t& actions, const ChildStreams& streams) {
    if (streams.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (streams.output >= 0) posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
    if (streams.error >= 0) posix_spawn_file_actions_adddup2(&actions, streams.error, STDERR_FILENO);
}

void setAttributes(posix_spawnattr_t& attributes, const ChildStart& start) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : start.defaultSignals) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (start.group == ChildGroup::Own) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
}

}  // namespace

// An empty PATH entry stands for the current directory. `start` may equal the size so that a
// trailing one counts: "/bin:" gives "/bin", then start = 5 = size gives ".".
std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "";
    std::size_t start = 0;
    while (start <= entries.size()) {
        std::size_t colon = entries.find(':', start);
        if (colon == std::string::npos) colon = entries.size();
        const std::string dir = entries.substr(start, colon - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        // Directories often pass the X_OK test as well, hence the second check.
        if (access(candidate.c_str(), X_OK) == 0 && !isDirectory(candidate)) return candidate;
        start = colon + 1;
    }
    return {};
}

// `arguments` must hold at least the program's name, since front() is read unchecked.
pid_t spawnChild(const std::vector<std::string>& arguments, const ChildStart& start) {
    const std::string& name = arguments.front();
    const std::string program = name.find('/') == std::string::npos ? findOnPath(name) : name;
    if (program.empty()) return -1;
    std::vector<std::string> words = arguments;
    std::vector<std::string> environment = childEnvironment(start.pathVariable);
    const std::vector<char*> argv = pointersTo(words);
    const std::vector<char*> envp = pointersTo(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    addStreams(actions, start.streams);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    setAttributes(attributes, start);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno; the pid counts only when that
    // is 0.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed ? -1 : pid;
}

RunEnd runToCompletion(const std::vector<std::string>& arguments, const std::function<bool()>& stopRequested) {
    const pid_t pid = spawnChild(arguments, {});
    if (pid <= 0) return RunEnd::Failed;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            // Asked before the status is judged, so a program that the same signal ended reports
            // Stopped and not Failed.
            if (stopRequested()) return RunEnd::Stopped;
            return succeeded(status) ? RunEnd::Succeeded : RunEnd::Failed;
        }
        if (ended < 0 && errno != EINTR) return RunEnd::Failed;
        if (stopRequested()) {
            kill(pid, SIGTERM);
            // Waits until the program has really gone, so no zombie stays behind; how it ended no
            // longer matters.
            exitedCleanly(pid);
            return RunEnd::Stopped;
        }
        std::this_thread::sleep_for(stopPollInterval);
    }
}

std::optional<std::string> runForOutput(const std::vector<std::string>& arguments) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    ChildStart start;
    start.streams.output = ends[1];
    const pid_t pid = spawnChild(arguments, start);
    // Our write end must be closed before reading, or the read would never see the end of the
    // pipe.
    close(ends[1]);
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit.
    const std::string output = pid > 0 ? readUntilEnd(ends[0]) : std::string();
    close(ends[0]);
    if (pid <= 0 || !exitedCleanly(pid)) return std::nullopt;
    return output;
}

void appendArguments(std::vector<std::string>& arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
}

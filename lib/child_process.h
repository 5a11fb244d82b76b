// Other programs run with an argument vector, never through a shell: the tool's ffmpeg and
// ffprobe, and the programs that the tests and the benchmark start.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class RunEnd { Succeeded, Failed, Stopped };

// The standard streams a started program gets: descriptors of ours, or -1 for no input and for
// our own output and error.
struct ChildStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

enum class ChildGroup {
    Ours,  // whatever ends our process group ends the program too
    Own,   // a group of its own, led by the program, for a caller that signals it as a whole
};

struct ChildStart {
    ChildStreams streams;
    ChildGroup group = ChildGroup::Ours;
    // Replaces the PATH that the program sees, when not empty.
    std::string pathVariable;
    // Signals set back to their default action in the program, whatever this process does with
    // them.
    std::vector<int> defaultSignals = {SIGPIPE};
};

// The full path of an executable found on our PATH, or empty.
std::string findOnPath(const std::string& name);

// Starts the program (the first argument; found on our PATH unless it holds a slash). Answers -1
// when it cannot start.
pid_t spawnChild(const std::vector<std::string>& arguments, const ChildStart& start);

// Runs the program in our process group and waits for it. While it runs, `stopRequested` is asked
// now and then; when it says yes the program is stopped and waited for. A program that a signal
// to the group ended first counts as stopped too. Its standard error is ours.
RunEnd runToCompletion(const std::vector<std::string>& arguments, const std::function<bool()>& stopRequested);
// Runs the program in our process group and returns what it wrote on standard output; nothing
// when it failed.
std::optional<std::string> runForOutput(const std::vector<std::string>& arguments);

void appendArguments(std::vector<std::string>& arguments, const std::vector<std::string>& more);

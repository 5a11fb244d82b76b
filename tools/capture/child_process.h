// Other programs run with an argument vector, never through a shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

enum class RunEnd { Succeeded, Failed, Stopped };

// The standard streams a started program gets: descriptors of ours, or -1 for no input and for
// our own output and error.
struct ChildStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

// Starts the program found on the PATH (the first argument is its name) in our process group, so
// that whatever ends the group ends it too, with SIGPIPE at its default whatever this process does
// with it. Answers -1 when it cannot start.
pid_t spawnInOurGroup(const std::vector<std::string>& arguments, ChildStreams streams);

// Runs the program found on the PATH with these arguments (the first is its name) in our process
// group and waits for it. While it runs, `stopRequested` is asked now and then; when it says yes
// the program is stopped and waited for. A program that a signal to the group ended first counts
// as stopped too. Its standard error is ours.
RunEnd runToCompletion(const std::vector<std::string>& arguments, const std::function<bool()>& stopRequested);
// Runs the program and returns what it wrote on standard output; nothing when it failed.
std::optional<std::string> runForOutput(const std::vector<std::string>& arguments);

void appendArguments(std::vector<std::string>& arguments, const std::vector<std::string>& more);

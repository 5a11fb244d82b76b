// Other programs run with an argument vector, never through a shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class RunEnd { Succeeded, Failed, Stopped };

// Runs the program found on the PATH with these arguments (the first is its name) in our process
// group and waits for it. While it runs, `stopRequested` is asked now and then; when it says yes
// the program is stopped and waited for. A program that a signal to the group ended first counts
// as stopped too. Its standard error is ours.
RunEnd runToCompletion(const std::vector<std::string>& arguments, const std::function<bool()>& stopRequested);
// Runs the program and returns what it wrote on standard output; nothing when it failed.
std::optional<std::string> runForOutput(const std::vector<std::string>& arguments);

void appendArguments(std::vector<std::string>& arguments, const std::vector<std::string>& more);

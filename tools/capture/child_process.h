// Other programs run with an argument vector, never through a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Runs the program found on the PATH with these arguments (the first is its name) and waits for
// it; true when it exited with status 0. Its standard error is ours.
bool runToCompletion(const std::vector<std::string>& arguments);
// The same, returning what it wrote on standard output; nothing when it failed.
std::optional<std::string> runForOutput(const std::vector<std::string>& arguments);

void appendArguments(std::vector<std::string>& arguments, const std::vector<std::string>& more);

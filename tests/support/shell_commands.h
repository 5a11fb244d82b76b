// Shell commands run from a test: a command's standard output, and whether a program is on the PATH.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) output += line;
    if (pipe) pclose(pipe);
    return output;
}

inline bool installed(const char* command) {
    return std::system((std::string("command -v ") + command + " > /dev/null 2>&1").c_str()) == 0;
}

/*
 * Sends messages to standard error through one function, which adds the tool's name, while the
 * wrappers around it return the exit code that fits the kind of problem. The cannotWrite functions
 * only build text, so the caller decides how to report it.
 */
#include "common/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

void reportLine(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", toolName, line.c_str());
}

int failure(const std::string& what) {
    reportLine(what);
    return failureExitCode;
}

int usageError(const std::string& problem) {
    reportLine(problem);
    return usageExitCode;
}

void reportWritten(const std::string& path) {
    reportLine("wrote " + std::filesystem::absolute(path).string());
}

std::string cannotWrite(const std::string& path, int error) {
    return cannotWrite(path, std::string(std::strerror(error)));
}

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write " + quotedArgument(path) + ": " + reason;
}

std::string cannotWriteSoundtrack(const std::string& path, const std::string& reason) {
    return "cannot write the soundtrack for ffmpeg " + quotedArgument(path) + ": " + reason;
}

void silenceStandardOutput() {
    // Lines still buffered go to the old destination; flushed after dup2 they would vanish.
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Without /dev/null the output simply stays audible.
    if (null < 0) return;
    dup2(null, STDOUT_FILENO);
    close(null);
}

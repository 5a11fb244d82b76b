// drift-capture's one voice on standard error: every line it prints there starts with
// "drift-capture: ". Standard output is flushed first, so that a line never lands inside the
// precompute's or the compile report's.
#pragma once

#include <string>

#include "lib/quoted.h"

constexpr const char* toolName = "drift-capture";
constexpr int failureExitCode = 1;
constexpr int usageExitCode = 2;

// Prints "drift-capture: LINE".
void reportLine(const std::string& line);
// Reports why an output could not be finished; answers the exit code 1.
int failure(const std::string& what);
// Reports a problem found before any work (the command line, the outputs); answers the exit code 2.
int usageError(const std::string& problem);
// "drift-capture: wrote /absolute/path".
void reportWritten(const std::string& path);

// "cannot write 'PATH': REASON", the path cut for the message.
std::string cannotWrite(const std::string& path, int error);
std::string cannotWrite(const std::string& path, const std::string& reason);
// "cannot write the soundtrack for ffmpeg 'PATH': REASON": the WAV file an MP4's sound is encoded
// from.
std::string cannotWriteSoundtrack(const std::string& path, const std::string& reason);

// Quiet means nothing but errors: the compile report and the precompute's lines go nowhere.
void silenceStandardOutput();

// Output files are written under a partial name and renamed once complete, so an interrupted run
// never leaves a truncated file under the final name.
#pragma once

#include <string>

#include "options.h"

std::string partialName(const std::string& path);
// Renames the partial file to its final name; removes it when that fails.
bool publishPartial(const std::string& path);
void discardPartial(const std::string& path);

// The full path of an executable found on the PATH, or empty.
std::string findOnPath(const std::string& name);

// Checks, before any work, that every output can be written and that ffmpeg is there for
// --video; creates the frames directory when it is missing. Returns the problem, or empty.
std::string prepareOutputs(const CaptureOptions& options);

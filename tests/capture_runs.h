// drift-capture run from a test as a user runs it: the executable of this build, in a process
// group of its own, optionally under an address-space limit.
#pragma once

#include <string>
#include <vector>

#include "lib/child_process.h"
#include "program_runs.h"

namespace program_runs {

inline const std::string capturePath = std::string(DRIFT_BINARY_DIR) + "/drift-capture";
// drift-capture draws on the surfaceless display that the tests' own frames come from, GPU or not,
// so that the bytes compared come from one rasteriser.
inline const bool captureOnSurfaceless = setenv("DRIFT_CAPTURE_DEVICE", "surfaceless", 1) == 0;

// Starts drift-capture as spawnProgram does; under an address-space limit (in KB) through the
// shell's ulimit when one is given.
inline Spawned spawnCapture(const std::vector<std::string>& arguments, const fs::path& logs,
                            const std::string& pathVariable = "", long addressSpaceLimitKb = 0) {
    std::vector<std::string> command = {capturePath};
    if (addressSpaceLimitKb > 0)
        command = {"/bin/sh", "-c", "ulimit -v " + std::to_string(addressSpaceLimitKb) + " && exec \"$0\" \"$@\"",
                   capturePath};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return spawnProgram(command, logs, pathVariable);
}

inline Finished runCapture(const std::vector<std::string>& arguments, const fs::path& logs,
                           const std::string& pathVariable = "", long addressSpaceLimitKb = 0) {
    return waitFor(spawnCapture(arguments, logs, pathVariable, addressSpaceLimitKb));
}

inline bool onPath(const char* program) {
    return !findOnPath(program).empty();
}

}  // namespace program_runs

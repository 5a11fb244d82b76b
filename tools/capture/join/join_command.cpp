#include "join/join_command.h"

#include <string>

#include "common/outputs.h"
#include "common/report.h"
#include "join/join_options.h"
#include "join/join_plan.h"
#include "join/join_run.h"
#include "offscreen/devices.h"

int joinCommand(int argc, const char* const* argv) {
    const ParsedJoin parsed = parseJoinOptions(argc, argv);
    if (!parsed.error.empty()) return usageError(parsed.error);
    // The soundtrack is drawn on the device a capture would draw on by default.
    DeviceChoice device;
    std::string problem = resolveDevice(std::nullopt, device);
    // The output first, so that a path that cannot be written is named before any segment is read.
    if (problem.empty()) problem = standardOutputProblem("--join", parsed.options.output);
    if (problem.empty()) problem = seekableOutputProblem("--join", parsed.options.output);
    if (problem.empty()) problem = probeOutput(parsed.options.output);
    JoinPlan plan;
    if (problem.empty()) problem = planJoin(parsed.options, plan);
    if (!problem.empty()) return usageError(problem);
    useDevice(device);
    return runJoin(plan);
}

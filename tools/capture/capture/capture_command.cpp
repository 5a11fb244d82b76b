#include "capture/capture_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/capture_run.h"
#include "capture/memory_estimate.h"
#include "common/outputs.h"
#include "common/report.h"
#include "lib/child_process.h"
#include "media/video_pipe.h"
#include "offscreen/devices.h"

namespace {

std::vector<NamedOutput> outputFiles(const CaptureOptions& options) {
    std::vector<NamedOutput> files;
    for (const NamedOutput& file : {NamedOutput{"--audio", options.audioPath},
                                    NamedOutput{"--audio-centred", options.audioCentredPath},
                                    NamedOutput{"--video", options.videoPath},
                                    NamedOutput{"--contact-sheet", options.contactSheetPath}})
        if (!file.path.empty()) files.push_back(file);
    return files;
}

// The problem of one output file: standard output, a pipe for the MP4, or one that cannot be
// written.
std::string outputProblem(const NamedOutput& file, bool isVideo) {
    std::string problem = standardOutputProblem(file.option, file.path);
    if (problem.empty() && isVideo) problem = seekableOutputProblem(file.option, file.path);
    return problem.empty() ? probeOutput(file.path) : problem;
}

// Checks, before any work, that no two outputs share a path, that every output can be written and
// that ffmpeg is there for --video and encodes its size; creates the frames directory when it is
// missing.
std::string prepareOutputs(const CaptureOptions& options) {
    const std::vector<NamedOutput> files = outputFiles(options);
    const std::string shared = sharedPathProblem(files, options.framesDir);
    if (!shared.empty()) return shared;
    for (const char* program : {"ffmpeg", "ffprobe"})
        if (!options.videoPath.empty() && findOnPath(program).empty())
            return std::string("--video needs ") + program + " on the PATH, and none was found";
    for (const NamedOutput& file : files) {
        const std::string problem = outputProblem(file, std::string(file.option) == "--video");
        if (!problem.empty()) return problem;
    }
    const std::string refusal =
        options.videoPath.empty() ? "" : VideoPipe::encoderRefusal(options.width, options.height, options.fps);
    if (!refusal.empty())
        return "--video cannot encode " + std::to_string(options.width) + "x" + std::to_string(options.height) +
               " at " + std::to_string(options.fps) + " frames/s: " + refusal;
    return prepareFramesDirectory(options.framesDir);
}

// Problems found before any work: whether the machine can hold the capture, and the outputs.
std::string checkBeforeWork(const CaptureOptions& options) {
    const std::string memory =
        memoryProblem(options, captureMemoryNeed(options, renderThreadCount(), processorCount()), memoryOnOffer());
    return memory.empty() ? prepareOutputs(options) : memory;
}

}  // namespace

int captureCommand(int argc, const char* const* argv) {
    const ParsedCapture parsed = parseCaptureOptions(argc, argv);
    if (!parsed.error.empty()) return usageError(parsed.error);
    if (parsed.options.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (listsDevices(parsed.options)) {
        printDevices();
        return 0;
    }
    DeviceChoice device;
    std::string problem = resolveDevice(parsed.options.device, device);
    if (problem.empty()) problem = checkBeforeWork(parsed.options);
    if (!problem.empty()) return usageError(problem);
    useDevice(device);
    return runCapture(parsed.options);
}

#include "capture_run.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "frame_files.h"
#include "progress.h"
#include "schedule_rows.h"
#include "show_session.h"
#include "video_pipe.h"

namespace {

int failure(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "drift-capture: %s\n", what.c_str());
    return 1;
}

bool wantsPicture(const CaptureOptions& options) {
    return wantsFrames(options) || !options.contactSheetPath.empty();
}

long contactSheetFrames(const CaptureOptions& options) {
    return options.contactSheetPath.empty() ? 0 : static_cast<long>(scheduleRowEnds.size());
}

int captureFrames(const CaptureOptions& options, const std::vector<double>& times, LiveTicks& ticks,
                  ProgressBar& progress) {
    VideoPipe video;
    const bool toVideo = !options.videoPath.empty();
    if (toVideo && !video.open(options, static_cast<long>(times.size())))
        return failure("cannot start ffmpeg for '" + options.videoPath + "'");
    const long firstNumber = capturedSpan(options).first;
    for (std::size_t index = 0; index < times.size(); ++index) {
        const Picture picture = captureFrame(ticks, times[index]);
        const long number = firstNumber + static_cast<long>(index);
        const std::string file = options.framesDir.empty() ? "" : frameFileName(options.framesDir, number);
        if (!file.empty() && !writePicturePng(file, picture)) return failure("cannot write '" + file + "'");
        if (toVideo && !video.send(picture))
            return failure("ffmpeg stopped taking frames for '" + options.videoPath + "'");
        progress.frameDone();
    }
    if (toVideo && !video.finish()) return failure("ffmpeg could not finish '" + options.videoPath + "'");
    return 0;
}

int captureContactSheet(const CaptureOptions& options, LiveTicks& ticks, ProgressBar& progress) {
    const auto middles = scheduleRowMiddles();
    const SheetLayout layout = contactSheetLayout(options.width, options.height, static_cast<int>(middles.size()));
    Picture sheet = blankSheet(layout);
    for (std::size_t row = 0; row < middles.size(); ++row) {
        placeTile(sheet, layout, static_cast<int>(row), captureFrame(ticks, middles[row]), middles[row]);
        progress.frameDone();
    }
    if (!writePicturePng(options.contactSheetPath, sheet))
        return failure("cannot write '" + options.contactSheetPath + "'");
    return 0;
}

void reportWritten(const CaptureOptions& options) {
    if (options.quiet) return;
    for (const std::string* path : {&options.audioPath, &options.framesDir, &options.videoPath, &options.contactSheetPath})
        if (!path->empty())
            std::fprintf(stderr, "drift-capture: wrote %s\n", std::filesystem::absolute(*path).c_str());
}

}  // namespace

int runCapture(const CaptureOptions& options) {
    startOffscreenShow({options.width, options.height, options.audioLength, wantsPicture(options)});
    if (!options.audioPath.empty() && !writeSoundtrack(options.audioPath))
        return failure("cannot write '" + options.audioPath + "'");

    const std::vector<double> times = frameTimes(options);
    ProgressBar progress(static_cast<long>(times.size()) + contactSheetFrames(options), !options.quiet);
    LiveTicks ticks;
    int result = captureFrames(options, times, ticks, progress);
    if (result == 0 && !options.contactSheetPath.empty()) result = captureContactSheet(options, ticks, progress);
    progress.finish();
    if (result == 0) reportWritten(options);
    return result;
}

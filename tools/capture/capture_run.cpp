/*
 * Runs one capture to its exit value, 0 or 1. The offscreen show is started first, then the
 * soundtrack is written, the timed frames are drawn, and the contact sheet is drawn last from the
 * same ShowFrames. A stage that fails prints its reason, and the stages after it are skipped. One
 * progress bar counts timed frames and sheet tiles together.
 */
#include "capture_run.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "frame_files.h"
#include "frame_writer.h"
#include "progress.h"
#include "schedule_rows.h"
#include "show_session.h"
#include "video_pipe.h"

namespace {

// Flushes standard output first, so that lines already printed there come before the reason when
// both streams reach one terminal. Returns 1 so that a caller can return it directly.
int failure(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "drift-capture: %s\n", what.c_str());
    return 1;
}

bool wantsPicture(const CaptureOptions& options) {
    return wantsFrames(options) || !options.contactSheetPath.empty();
}

// The tiles' share of the progress total. captureContactSheet steps the bar once per schedule row
// middle, so there must be as many middles as row ends for the bar to come out even.
long contactSheetFrames(const CaptureOptions& options) {
    return options.contactSheetPath.empty() ? 0 : static_cast<long>(scheduleRowEnds.size());
}

// The frames are drawn on this thread and written, in order, on the writer's.
int captureFrames(const CaptureOptions& options, const std::vector<double>& times, ShowFrames& frames,
                  ProgressBar& progress) {
    // Declared before the writer, whose callback holds a reference to it, so it is destroyed after
    // the writer.
    VideoPipe video;
    const bool toVideo = !options.videoPath.empty();
    if (toVideo && !video.open(options, static_cast<long>(times.size())))
        return failure("cannot start ffmpeg for '" + options.videoPath + "'");
    const bool toFiles = !options.framesDir.empty();
    // A frame counts as done only once its file and ffmpeg, where asked for, have both taken it.
    FrameWriter writer(options.width, options.height, toFiles, [&](const EncodedFrame& frame) -> std::string {
        const std::string file = toFiles ? frameFileName(options.framesDir, frame.index) : "";
        if (toFiles && !writePngBytes(file, frame.png)) return "cannot write '" + file + "'";
        if (toVideo && !video.send(frame.picture)) return "ffmpeg stopped taking frames for '" + options.videoPath + "'";
        progress.frameDone();
        return {};
    });
    for (const double time : times)
        if (!writer.add(frames.draw(time))) break;
    // Called even when add() refused a frame, because the reason comes from here. It must also
    // precede video.finish(), as the callback may still be sending pictures until the writer has
    // ended.
    const std::string problem = writer.finish();
    if (!problem.empty()) return failure(problem);
    if (toVideo && !video.finish()) return failure("ffmpeg could not finish '" + options.videoPath + "'");
    return 0;
}

int captureContactSheet(const CaptureOptions& options, ShowFrames& frames, ProgressBar& progress) {
    const auto middles = scheduleRowMiddles();
    const SheetLayout layout = contactSheetLayout(options.width, options.height, static_cast<int>(middles.size()));
    Picture sheet = blankSheet(layout);
    for (std::size_t row = 0; row < middles.size(); ++row) {
        placeTile(sheet, layout, static_cast<int>(row), frames.capture(middles[row]), middles[row]);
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
    ShowFrames frames;
    int result = captureFrames(options, times, frames, progress);
    if (result == 0 && !options.contactSheetPath.empty()) result = captureContactSheet(options, frames, progress);
    progress.finish();
    if (result == 0) reportWritten(options);
    return result;
}

/*
 * Carries out a checked capture in a fixed order: it starts the show, writes the soundtracks,
 * draws the frames and finally the contact sheet. Each stage returns an exit code, and one other
 * than 0 keeps the later stages from running. Stop signals are noticed by polling stopSignal()
 * between steps, so a stage ends at a known point and can say what was kept. The frames and the
 * contact sheet share one progress bar and one source of pictures.
 */
#include "capture/capture_run.h"

#include <string>
#include <vector>

#include "common/outputs.h"
#include "common/report.h"
#include "common/stop_signals.h"
#include "lib/schedule.h"
#include "media/contact_sheet.h"
#include "media/frame_files.h"
#include "media/frame_writer.h"
#include "media/progress.h"
#include "media/video_pipe.h"
#include "offscreen/show_session.h"

namespace {

// One line saying where a stop signal ended the capture; the exit code that says which signal.
int stopped(const std::string& where, const std::string& kept) {
    // Read once, so that the message and the exit code name the same signal. The text in kept is
    // either empty or ends with its own ", ", because "unfinished files removed" follows it
    // directly.
    const int signal = stopSignal();
    reportLine(std::string("stopped by ") + stopSignalName(signal) + " at " + where + "; " + kept +
               "unfinished files removed");
    return stopExitCode(signal);
}

// False for a capture of sound alone; runCapture passes the answer on when it starts the show.
bool wantsPicture(const CaptureOptions& options) {
    return wantsFrames(options) || !options.contactSheetPath.empty();
}

// One tile per schedule row, counted as steps of the progress bar.
long contactSheetFrames(const CaptureOptions& options) {
    return options.contactSheetPath.empty() ? 0 : builtInSchedule().count();
}

// Frames are delivered in order, so a count is enough to name them. In a segment whose first frame
// is 300, 12 complete frames read "frames 300 to 311". With none complete the text is empty, which
// avoids a reversed range.
std::string keptFrames(const CaptureOptions& options, long complete) {
    if (options.framesDir.empty() || complete == 0) return "";
    const long first = capturedSpan(options).first;
    return "frames " + std::to_string(first) + " to " + std::to_string(first + complete - 1) + " are complete in " +
           quotedArgument(options.framesDir) + ", ";
}

// The index doubles as the number of complete frames. The bar is ended before the message is
// printed, and runCapture calls finish() on it once more afterwards, so a second call has to be
// harmless.
int stoppedAtFrame(const CaptureOptions& options, long index, long count, ProgressBar& progress) {
    progress.finish();
    return stopped("frame " + std::to_string(index) + " of " + std::to_string(count), keptFrames(options, index));
}

// The start time is that of the whole range, even for a segment; the segment's place in it is told
// by the record.
VideoOutput videoOutput(const CaptureOptions& options, long frameCount) {
    VideoOutput video;
    video.path = options.videoPath;
    video.width = options.width;
    video.height = options.height;
    video.fps = options.fps;
    video.from = options.from;
    video.frameCount = frameCount;
    if (options.segment) video.segmentRecord = describeSegment(segmentRecord(options));
    return video;
}

// The frames are drawn on this thread and written, in order, on the writer's.
int captureFrames(const CaptureOptions& options, const std::vector<double>& times, ShowFrames& frames,
                  ProgressBar& progress) {
    // The writer below is declared after the pipe, the counter and the other locals that its
    // callback refers to, so it is destroyed before them on every return.
    VideoPipe video;
    const bool toVideo = !options.videoPath.empty();
    const long count = static_cast<long>(times.size());
    if (toVideo) {
        const std::string problem = video.open(videoOutput(options, count));
        if (!problem.empty()) return failure(problem);
    }
    // Added to the index within this capture to give the number in the file name: with a first
    // frame of 300, index 5 becomes frame-000305.png.
    const long firstNumber = capturedSpan(options).first;
    const bool toFiles = !options.framesDir.empty();
    long complete = 0;  // counted on the delivering thread, read once the writer has stopped
    FrameWriter writer(options.width, options.height, toFiles, [&](const EncodedFrame& frame) -> std::string {
        if (toFiles) {
            const std::string problem = writeFramePng(frameFileName(options.framesDir, firstNumber + frame.index), frame.png);
            if (!problem.empty()) return problem;
        }
        ++complete;  // its PNG is in place, and a stop keeps it whatever ffmpeg does next
        if (toVideo) {
            const std::string problem = video.send(frame.picture);
            if (!problem.empty()) return problem;
        }
        progress.frameDone();
        return {};
    });
    // When add() answers false the drawing ends early, and the problem is collected from finish()
    // below.
    for (long index = 0; index < count && !stopSignal(); ++index)
        if (!writer.add(frames.draw(times[static_cast<std::size_t>(index)]))) break;
    // After a stop the writer is not asked to finish. The signal is tested again before the MP4 is
    // finished, since it can arrive while the last frames are being written.
    std::string problem = stopSignal() ? "" : writer.finish();
    if (problem.empty() && !stopSignal() && toVideo) problem = video.finish();
    // A Ctrl-C reaches ffmpeg too, which may end before this process notices it. A stop after the
    // MP4 has its name leaves it published: the capture is complete.
    if (stopSignal() && !video.isPublished()) {
        // Must come before the counter is read, because the callback changes it on the other
        // thread.
        writer.drop();
        return stoppedAtFrame(options, complete, count, progress);
    }
    return problem.empty() ? 0 : failure(problem);
}

// The sheet is built in memory and written once all tiles are placed, so a stop between tiles
// leaves no part of it to keep.
int captureContactSheet(const CaptureOptions& options, ShowFrames& frames, ProgressBar& progress) {
    const Schedule& schedule = builtInSchedule();
    const SheetLayout layout = contactSheetLayout(options.width, options.height, schedule.count());
    Picture sheet = blankSheet(layout);
    for (int tile = 0; tile < schedule.count(); ++tile) {
        if (stopSignal()) {
            progress.finish();
            return stopped("tile " + std::to_string(tile) + " of " + std::to_string(schedule.count()) +
                               " of the contact sheet", "");
        }
        // Tiles count from 0 and schedule rows from 1: tile 0 shows the middle of row 1.
        const double middle = schedule.middle(tile + 1);
        placeTile(sheet, layout, tile, frames.capture(middle), middle);
        progress.frameDone();
    }
    const std::string problem = writePicturePng(options.contactSheetPath, sheet);
    // Tested before the write's own problem, so that a write cut short by a signal is reported as
    // a stop and not as a failure.
    if (stopSignal()) return stopped("the contact sheet, while writing it", "");
    return problem.empty() ? 0 : failure(problem);
}

// Either path may be empty and is then skipped. The first stop or failure returns at once, without
// trying the second file.
int writeSoundtracks(const CaptureOptions& options) {
    for (const auto& [path, words] : {std::pair{&options.audioPath, SoundtrackWords::Exact},
                                      std::pair{&options.audioCentredPath, SoundtrackWords::Centred}}) {
        if (path->empty()) continue;
        const std::string problem = writeSoundtrack(*path, words);
        if (stopSignal()) return stopped("the soundtrack " + quotedArgument(*path), "");
        if (!problem.empty()) return failure(problem);
    }
    return 0;
}

// The files numbered from 0 up to count - 1 belong to the capture: with 600 frames,
// frame-000600.png is the first that counts as stale.
void warnOfStaleFrames(const CaptureOptions& options, long count) {
    if (options.framesDir.empty()) return;
    const long stale = framesOutside(options.framesDir, 0, count);
    if (stale > 0)
        reportLine("warning: " + quotedArgument(options.framesDir) + " holds " + std::to_string(stale) + " frame file" +
                   (stale == 1 ? "" : "s") + " beyond this capture's " + std::to_string(count) +
                   " frames, left by an earlier run; they are kept");
}

void reportOutputs(const CaptureOptions& options) {
    if (options.quiet) return;
    for (const std::string* path : {&options.audioPath, &options.audioCentredPath, &options.framesDir,
                                    &options.videoPath, &options.contactSheetPath})
        if (!path->empty()) reportWritten(*path);
}

}  // namespace

int runCapture(const CaptureOptions& options) {
    // Comes before the show is started, since the show prints its console lines to standard
    // output.
    if (options.quiet) silenceStandardOutput();
    const std::vector<double> times = frameTimes(options);
    // A segment's frames share the folder with the other segments' frames of the range.
    warnOfStaleFrames(options, options.segment ? rangeFrameCount(options) : static_cast<long>(times.size()));
    catchStopSignals();
    ShowStart start{options.width, options.height, options.audioLength, wantsPicture(options)};
    if (!options.quiet) start.nameRenderer = reportLine;
    startOffscreenShow(start);
    // From here on the stages look for a stop themselves, through stopSignal().
    deferStopSignals();
    int result = writeSoundtracks(options);
    if (result != 0) return result;
    if (stopSignal()) return stopped("the start, after the soundtracks", "");

    // One bar spans both stages: 600 frames and a sheet of 20 rows would make 620 steps.
    ProgressBar progress(static_cast<long>(times.size()) + contactSheetFrames(options), !options.quiet);
    ShowFrames frames;
    result = captureFrames(options, times, frames, progress);
    // Drawn after captureFrames has returned and its writer and pipe are gone. captureMemoryNeed
    // relies on this order: it counts the larger of the two stages, not their sum.
    if (result == 0 && !options.contactSheetPath.empty()) result = captureContactSheet(options, frames, progress);
    progress.finish();
    if (result == 0) reportOutputs(options);
    return result;
}

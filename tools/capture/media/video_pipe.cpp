/*
 * Feeds raw frames to an ffmpeg child through its standard input and gives the MP4 its final name
 * once it has passed the checks. The calls go open, send for each frame, finish; an object
 * destroyed earlier throws its partial files away. Meanwhile a listener thread drains ffmpeg's
 * standard error into `said`, which the other methods read after endEncoder has joined that
 * thread.
 */
#include "media/video_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "common/outputs.h"
#include "common/report.h"
#include "lib/child_process.h"
#include "media/mp4_command.h"
#include "common/stop_signals.h"
#include "media/mp4_index.h"
#include "media/video_probe.h"

namespace {

constexpr std::size_t keptTalk = 4096;        // the tail of ffmpeg's standard error that is kept
constexpr std::size_t shownReasonLength = 240;

// The trial frame goes out in pieces of this size, so no buffer of a whole frame is needed: 1920 *
// 1080 * 3 = 6220800 bytes take 95 pieces.
constexpr std::size_t trialChunk = 1 << 16;

// The frames as ffmpeg reads them from the pipe: raw RGB pictures of the size at the rate.
std::vector<std::string> rawFramesInput(int width, int height, int fps) {
    return {"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", std::to_string(width) + "x" + std::to_string(height),
            "-framerate", std::to_string(fps), "-i", "pipe:0"};
}

// One frame encoded as the capture encodes its frames, into nothing.
std::vector<std::string> trialArguments(int width, int height, int fps) {
    std::vector<std::string> arguments = encoderStart();
    appendArguments(arguments, rawFramesInput(width, height, fps));
    appendArguments(arguments, {"-frames:v", "1"});
    appendArguments(arguments, videoEncoding());
    appendArguments(arguments, {"-f", "null", "-"});
    return arguments;
}

// A segment carries no sound: its record says which part of which capture it holds, and the
// join adds the soundtrack of the whole range once.
std::vector<std::string> encoderArguments(const VideoOutput& video, const std::string& soundtrack,
                                          const std::string& output) {
    // The cast keeps the fraction: 100 frames at 30 fps last 3.333333 seconds, not 3.
    const double duration = static_cast<double>(video.frameCount) / video.fps;
    const bool segment = !video.segmentRecord.empty();
    std::vector<std::string> arguments = encoderStart();
    appendArguments(arguments, rawFramesInput(video.width, video.height, video.fps));
    // Comes after the frames, because soundtrackEncoding maps the sound from input 1.
    if (!segment) appendArguments(arguments, soundtrackInput(soundtrack));
    appendArguments(arguments, {"-map", "0:v:0"});
    appendArguments(arguments, videoEncoding());
    if (segment)
        appendArguments(arguments, {"-metadata", "comment=" + video.segmentRecord});
    else
        appendArguments(arguments, soundtrackEncoding(duration));
    appendArguments(arguments, mp4Output(output));
    return arguments;
}

// A pipe may take fewer bytes than offered, so the rest is offered again until none is left. An
// interrupted write is repeated; another failure, such as EPIPE once ffmpeg is gone, gives false.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Runs on the listener thread until the writing end of the pipe is closed everywhere, and owns
// `fd`. Without a steady reader, a talkative ffmpeg would block on a full pipe and stop taking
// frames.
void keepTalk(int fd, std::string& said) {
    char buffer[512];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
        // Cut only past twice the limit, so that not every read moves the text: above 8192 bytes
        // the oldest go and the last 4096 stay.
        if (said.size() > 2 * keptTalk) said.erase(0, said.size() - keptTalk);
    }
    close(fd);
}

// ffmpeg's error lines as one line, without its closing "Conversion failed!".
std::string reasonFrom(const std::string& said) {
    // Blank lines are dropped and line ends trimmed: "a", "", "b " and the closing line give "a /
    // b".
    std::string reason;
    std::size_t start = 0;
    while (start < said.size()) {
        std::size_t end = said.find('\n', start);
        if (end == std::string::npos) end = said.size();
        std::string line = said.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && line != "Conversion failed!") reason += (reason.empty() ? "" : " / ") + line;
        start = end + 1;
    }
    if (reason.size() > shownReasonLength) reason = reason.substr(0, shownReasonLength) + "...";
    return reason;
}

// The signal is asked first, since WEXITSTATUS means something only for a process that exited by
// itself.
std::string exitReason(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

std::string VideoPipe::open(const VideoOutput& video) {
    // Holds for the whole process: a write to an ffmpeg that has ended then fails with EPIPE,
    // which send can report, where the default action would kill the tool.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string notCreated = createEmptyPartial(video.path);
    if (!notCreated.empty()) return cannotWrite(video.path, notCreated);
    // Set once the partial file exists. From here the destructor cleans up after a failed return,
    // as abandon acts only when there is a path.
    path = video.path;
    frameCount = video.frameCount;
    if (video.segmentRecord.empty()) {
        soundtrack = scratchName(path, soundtrackScratchSuffix);
        const std::string notWritten = writeVideoSoundtrack(soundtrack, video.from, video.frameCount, video.fps);
        if (!notWritten.empty()) return cannotWriteSoundtrack(soundtrack, notWritten);
    }
    const std::string notStarted = startEncoder(encoderArguments(video, soundtrack, partialName(path)));
    if (!notStarted.empty()) return notStarted;
    // startEncoder reports only pipes that could not be made; a child that was not started shows
    // in its process id.
    if (encoder <= 0) return "cannot start ffmpeg for " + quotedArgument(path);
    return {};
}

std::string VideoPipe::encoderRefusal(int width, int height, int fps) {
    std::signal(SIGPIPE, SIG_IGN);
    VideoPipe trial;
    const std::string notStarted = trial.startEncoder(trialArguments(width, height, fps));
    if (!notStarted.empty()) return notStarted;
    static const std::uint8_t zeros[trialChunk] = {};
    std::size_t left = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    while (left > 0 && writeAll(trial.input, zeros, std::min(left, trialChunk))) left -= std::min(left, trialChunk);
    // Needed even when ffmpeg refused the zeros: the trial has no path, so its destructor does
    // nothing, and destroying a thread that was not joined would end the program.
    return trial.endEncoder();
}

// ffmpeg stays in this process's group, so that whatever ends the group ends it too.
std::string VideoPipe::startEncoder(const std::vector<std::string>& arguments) {
    int frames[2], talk[2];
    // O_CLOEXEC keeps this process's ends out of the child. If ffmpeg inherited the writing end of
    // its own input, closing `input` would not give it an end of file and it would wait for ever.
    if (pipe2(frames, O_CLOEXEC) != 0) return std::string("cannot start ffmpeg: ") + std::strerror(errno);
    if (pipe2(talk, O_CLOEXEC) != 0) {
        close(frames[0]);
        close(frames[1]);
        return std::string("cannot start ffmpeg: ") + std::strerror(errno);
    }
    ChildStart start;
    start.streams = {frames[0], -1, talk[1]};
    encoder = spawnChild(arguments, start);
    // The child's ends are given up here. A writing end of `talk` kept open would leave keepTalk
    // waiting after ffmpeg is gone, and a reading end of `frames` would keep writeAll from seeing
    // EPIPE.
    close(frames[0]);
    close(talk[1]);
    input = frames[1];
    listener = std::thread(keepTalk, talk[0], std::ref(said));
    return {};
}

std::string VideoPipe::send(const Picture& picture) {
    if (writeAll(input, picture.rgb.data(), picture.rgb.size())) return {};
    // Waits for ffmpeg first, so that its status and last words are there to report. The path
    // stays set, and the destructor still removes the partial files.
    const std::string reason = endEncoder();
    return "ffmpeg stopped taking frames for " + quotedArgument(path) + (reason.empty() ? "" : ": " + reason);
}

VideoPipe::~VideoPipe() {
    abandon();
}

// Why the MP4 that ffmpeg says it finished is not whole, or empty: ffmpeg may exit 0 without an
// index (a full disk while it writes the trailer) or with fewer pictures than it was sent. A
// device cannot be read back.
std::string VideoPipe::notWhole() const {
    if (writtenInPlace(path)) return {};
    const std::string written = partialName(path);
    if (!holdsIndex(written)) {
        const std::string reason = reasonFrom(said);
        return (reason.empty() ? "" : reason + " (") + "ffmpeg ended well but the MP4 has no index" +
               (reason.empty() ? "" : ")");
    }
    const std::optional<ProbedVideo> video = probeVideo(written);
    // A file that cannot be probed counts as 0 pictures.
    const long pictures = video ? video->packets : 0;
    // frameCount is the number announced to open, so sending fewer frames than that is caught here
    // too.
    if (pictures == frameCount) return {};
    return "the MP4 holds " + std::to_string(pictures) + (pictures == 1 ? " frame" : " frames") + ", the capture sent " +
           std::to_string(frameCount);
}

std::string VideoPipe::finish() {
    // Comes before the checks: ffmpeg writes the trailer after its input ends, and notWhole reads
    // `said`, which is complete once the listener is joined.
    std::string problem = endEncoder();
    removeSoundtrack();
    if (problem.empty()) problem = notWhole();
    const std::string finished = path;
    // From here on abandon finds no path and returns, so the destructor leaves the published file
    // alone.
    path.clear();
    // A stop that came while ffmpeg finished is heeded as long as nothing is published.
    if (problem.empty() && !stopSignal() && publishPartial(finished)) {
        published = true;
        return {};
    }
    // A stop is not reported as a problem: the result is empty as for a success, and isPublished
    // tells the two apart.
    if (problem.empty() && stopSignal()) {
        discardPartial(finished);
        return {};
    }
    if (problem.empty()) return cannotWrite(finished, errno);
    discardPartial(finished);
    return "ffmpeg could not finish " + quotedArgument(finished) + ": " + problem;
}

// The pipe is closed before the wait, because its end of file tells ffmpeg that the frames are
// over; the other way round both would wait for ever. The handles are reset, so a second call, as
// when abandon follows a failed send, has nothing left to close or wait for.
std::string VideoPipe::endEncoder() {
    if (input >= 0) close(input);
    input = -1;
    int status = 0;
    bool waited = false;
    if (encoder > 0) {
        // Repeated when a signal interrupts it; any other failure leaves `waited` false and is
        // reported as "lost".
        while (!(waited = waitpid(encoder, &status, 0) == encoder) && errno == EINTR) {}
    }
    encoder = -1;
    if (listener.joinable()) listener.join();
    if (waited && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    const std::string reason = reasonFrom(said);
    const std::string how = waited ? exitReason(status) : "lost";
    return reason.empty() ? "ffmpeg " + how : reason + " (ffmpeg " + how + ")";
}

void VideoPipe::abandon() {
    if (path.empty()) return;
    // Killed before endEncoder closes the pipe, or ffmpeg would take that for the normal end and
    // go on to finish a file that is about to be removed.
    if (encoder > 0) kill(encoder, SIGKILL);
    endEncoder();
    removeSoundtrack();
    discardPartial(path);
    path.clear();
}

void VideoPipe::removeSoundtrack() {
    if (!soundtrack.empty()) unlink(soundtrack.c_str());
    soundtrack.clear();
}

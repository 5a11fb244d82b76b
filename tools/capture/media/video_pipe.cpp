#include "media/video_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

#include "common/outputs.h"
#include "common/report.h"
#include "lib/child_process.h"
#include "media/mp4_command.h"
#include "media/mp4_index.h"

namespace {

constexpr const char* soundtrackSuffix = ".wav";
constexpr std::size_t keptTalk = 4096;        // the tail of ffmpeg's standard error that is kept
constexpr std::size_t shownReasonLength = 240;

// A segment carries no sound: its record says which part of which capture it holds, and the
// join adds the soundtrack of the whole range once.
std::vector<std::string> encoderArguments(const VideoOutput& video, const std::string& soundtrack,
                                          const std::string& output) {
    const std::string size = std::to_string(video.width) + "x" + std::to_string(video.height);
    const double duration = static_cast<double>(video.frameCount) / video.fps;
    const bool segment = !video.segmentRecord.empty();
    std::vector<std::string> arguments = encoderStart();
    appendArguments(arguments, {"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate",
                                std::to_string(video.fps), "-i", "pipe:0"});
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

void keepTalk(int fd, std::string& said) {
    char buffer[512];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
        if (said.size() > 2 * keptTalk) said.erase(0, said.size() - keptTalk);
    }
    close(fd);
}

// ffmpeg's error lines as one line, without its closing "Conversion failed!".
std::string reasonFrom(const std::string& said) {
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

std::string exitReason(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

std::string VideoPipe::open(const VideoOutput& video) {
    std::signal(SIGPIPE, SIG_IGN);
    path = video.path;
    if (video.segmentRecord.empty()) {
        soundtrack = scratchName(path, soundtrackSuffix);
        const std::string notWritten = writeVideoSoundtrack(soundtrack, video.from, video.frameCount, video.fps);
        if (!notWritten.empty()) return cannotWriteSoundtrack(soundtrack, notWritten);
    }
    int frames[2], talk[2];
    if (pipe2(frames, O_CLOEXEC) != 0) return std::string("cannot start ffmpeg: ") + std::strerror(errno);
    if (pipe2(talk, O_CLOEXEC) != 0) {
        close(frames[0]);
        close(frames[1]);
        return std::string("cannot start ffmpeg: ") + std::strerror(errno);
    }
    // ffmpeg stays in this process's group, so that whatever ends the group ends it too.
    ChildStart start;
    start.streams = {frames[0], -1, talk[1]};
    encoder = spawnChild(encoderArguments(video, soundtrack, partialName(path)), start);
    close(frames[0]);
    close(talk[1]);
    input = frames[1];
    listener = std::thread(keepTalk, talk[0], std::ref(said));
    if (encoder <= 0) return "cannot start ffmpeg for " + quotedArgument(path);
    return {};
}

std::string VideoPipe::send(const Picture& picture) {
    if (writeAll(input, picture.rgb.data(), picture.rgb.size())) return {};
    const std::string reason = endEncoder();
    return "ffmpeg stopped taking frames for " + quotedArgument(path) + (reason.empty() ? "" : ": " + reason);
}

VideoPipe::~VideoPipe() {
    abandon();
}

std::string VideoPipe::finish() {
    std::string problem = endEncoder();
    removeSoundtrack();
    if (problem.empty() && !writtenInPlace(path) && !holdsIndex(partialName(path))) {
        const std::string reason = reasonFrom(said);
        problem = (reason.empty() ? "" : reason + " (") + "ffmpeg ended well but the MP4 has no index" +
                  (reason.empty() ? "" : ")");
    }
    const std::string finished = path;
    path.clear();
    if (problem.empty() && publishPartial(finished)) return {};
    if (problem.empty()) return cannotWrite(finished, errno);
    discardPartial(finished);
    return "ffmpeg could not finish " + quotedArgument(finished) + ": " + problem;
}

std::string VideoPipe::endEncoder() {
    if (input >= 0) close(input);
    input = -1;
    int status = 0;
    bool waited = false;
    if (encoder > 0) {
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

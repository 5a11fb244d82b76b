/*
 * Feeds raw frames through a pipe to an ffmpeg child process, which writes the MP4 under its
 * partial name. The calls run open, send for each frame, then finish, which publishes the file
 * only if ffmpeg exits with status 0. A non-empty `path` marks work that still needs cleaning up,
 * and the destructor does that when finish was not reached.
 */
#include "video_pipe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "child_process.h"
#include "mp4_command.h"
#include "outputs.h"
#include "segments.h"

extern char** environ;

namespace {

// A segment carries no sound: its record says which part of which capture it holds, and the
// join adds the soundtrack of the whole range once.
std::vector<std::string> encoderArguments(const CaptureOptions& options, const std::string& soundtrack,
                                          const std::string& output, long frameCount) {
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    // The soundtrack is cut to the frames: 600 frames at 60 fps give 10 seconds.
    const double duration = static_cast<double>(frameCount) / options.fps;
    std::vector<std::string> arguments = encoderStart();
    // Raw frames carry no header, so format, size and rate have to stand before the input they
    // describe. The pipe is input 0, which "0:v:0" below refers to.
    appendArguments(arguments, {"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate",
                                std::to_string(options.fps), "-i", "pipe:0"});
    if (!options.segment) appendArguments(arguments, soundtrackInput(soundtrack, options.from));
    appendArguments(arguments,
                    {"-map", "0:v:0", "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"});
    if (options.segment)
        appendArguments(arguments, {"-metadata", "comment=" + describeSegment(segmentRecord(options))});
    else
        appendArguments(arguments, soundtrackEncoding(duration));
    appendArguments(arguments, mp4Output(output));
    return arguments;
}

pid_t spawnWithInput(const std::vector<std::string>& arguments, int readEnd) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard input stays open in the child, although the pipe's own ends close
    // there.
    posix_spawn_file_actions_adddup2(&actions, readEnd, STDIN_FILENO);
    pid_t pid = -1;
    // posix_spawn does not search the PATH, so it gets the full path.
    const std::string program = findOnPath("ffmpeg");
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// A pipe may take only part of the bytes, so the rest is offered again; a call interrupted by a
// signal is repeated.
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

}  // namespace

bool VideoPipe::open(const CaptureOptions& options, long frameCount) {
    // If ffmpeg dies early, a write now fails and send returns false, instead of the signal ending
    // the whole program.
    std::signal(SIGPIPE, SIG_IGN);
    path = options.videoPath;
    if (!options.segment) {
        soundtrack = partialName(path) + ".wav";
        if (!writeVideoSoundtrack(soundtrack)) return false;
    }
    int ends[2];
    // Close-on-exec keeps the write end out of ffmpeg, which would otherwise hold its own input
    // open and never see its end.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    encoder = spawnWithInput(encoderArguments(options, soundtrack, partialName(path), frameCount), ends[0]);
    // Only the child may hold the read end; otherwise writing after its death could block instead
    // of failing.
    close(ends[0]);
    input = ends[1];
    return encoder > 0;
}

bool VideoPipe::send(const Picture& picture) {
    return writeAll(input, picture.rgb.data(), picture.rgb.size());
}

VideoPipe::~VideoPipe() {
    if (path.empty()) return;
    endEncoder();
    removeSoundtrack();
    discardPartial(path);
}

bool VideoPipe::finish() {
    const bool encoded = endEncoder();
    removeSoundtrack();
    const std::string finished = path;
    // Keeps the destructor from touching the files again.
    path.clear();
    if (encoded) return publishPartial(finished);
    discardPartial(finished);
    return false;
}

bool VideoPipe::endEncoder() {
    // Closing the pipe tells ffmpeg that the frames are over. It has to come before waitpid, or
    // both processes would wait for each other.
    if (input >= 0) close(input);
    input = -1;
    int status = 0;
    const bool encoded = encoder > 0 && waitpid(encoder, &status, 0) == encoder && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0;
    encoder = -1;
    return encoded;
}

void VideoPipe::removeSoundtrack() {
    if (!soundtrack.empty()) unlink(soundtrack.c_str());
    soundtrack.clear();
}

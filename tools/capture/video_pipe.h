// One MP4 encoded by ffmpeg from frames piped to it one at a time, with the soundtrack muxed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "options.h"
#include "show_session.h"

// The words of an ffmpeg command line that every MP4 of the tool shares.
std::vector<std::string> encoderStart();
// A path as ffmpeg's file protocol, so that no name reads as another protocol or an option.
std::string ffmpegFile(const std::string& path);
// The soundtrack as the second input, from `from` seconds of the show, and its encoding for
// `duration` seconds.
std::vector<std::string> soundtrackInput(const std::string& wave, double from);
std::vector<std::string> soundtrackEncoding(double duration);
std::vector<std::string> mp4Output(const std::string& path);
// The soundtrack an MP4 carries, as a WAV file.
bool writeVideoSoundtrack(const std::string& path);

class VideoPipe {
public:
    VideoPipe() = default;
    VideoPipe(const VideoPipe&) = delete;
    VideoPipe& operator=(const VideoPipe&) = delete;
    // A video that was not finished is incomplete: its partial files are removed.
    ~VideoPipe();

    // Writes the soundtrack next to the video and starts ffmpeg on it and the frame pipe. The
    // sound starts at the first frame's time and lasts as long as the frames; past the end of
    // the sample buffer it is silence. A segment's video has no sound.
    bool open(const CaptureOptions& options, long frameCount);
    bool send(const Picture& picture);
    // Ends the stream, waits for ffmpeg and renames the MP4 to its final name if it succeeded.
    bool finish();

private:
    // Closes the frame pipe and waits for ffmpeg; true if it encoded everything.
    bool endEncoder();
    void removeSoundtrack();

    std::string path;
    std::string soundtrack;
    pid_t encoder = -1;
    int input = -1;
};

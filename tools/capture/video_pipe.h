// One MP4 encoded by ffmpeg from frames piped to it one at a time, with the soundtrack muxed.
#pragma once

#include <sys/types.h>

#include <string>

#include "options.h"
#include "show_session.h"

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

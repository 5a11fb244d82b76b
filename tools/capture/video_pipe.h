// One MP4 encoded by ffmpeg from frames piped to it one at a time, with the centred soundtrack
// muxed.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>

#include "options.h"
#include "show_session.h"

class VideoPipe {
public:
    VideoPipe() = default;
    VideoPipe(const VideoPipe&) = delete;
    VideoPipe& operator=(const VideoPipe&) = delete;
    // A video that was not finished is abandoned: ffmpeg is stopped and waited for, and the
    // partial files are removed.
    ~VideoPipe();

    // Writes the centred soundtrack under the frames (exactly as long as they are) beside the
    // video and starts ffmpeg on it and the frame pipe. Each returns the problem, or empty.
    std::string open(const CaptureOptions& options, long frameCount);
    std::string send(const Picture& picture);
    // Ends the stream, waits for ffmpeg, checks that the MP4 is whole and renames it to its
    // final name.
    std::string finish();

private:
    // Closes the frame pipe and waits for ffmpeg; empty if it encoded everything, else why not.
    std::string endEncoder();
    void abandon();
    void removeSoundtrack();

    std::string path;
    std::string soundtrack;
    pid_t encoder = -1;
    int input = -1;
    std::thread listener;  // keeps what ffmpeg says on its standard error
    std::string said;
};

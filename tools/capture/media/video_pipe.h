// One MP4 encoded by ffmpeg from frames piped to it one at a time, with the centred soundtrack
// muxed.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>

#include "offscreen/show_session.h"

// What the pipe needs to know of the video.
struct VideoOutput {
    std::string path;
    int width = 0;
    int height = 0;
    int fps = 0;
    double from = 0.0;  // the first frame's time, where the soundtrack starts
    long frameCount = 0;
    // A segment's record, carried as the MP4's comment; a segment's video has no sound. Empty for
    // a whole video.
    std::string segmentRecord;
};

class VideoPipe {
public:
    VideoPipe() = default;
    VideoPipe(const VideoPipe&) = delete;
    VideoPipe& operator=(const VideoPipe&) = delete;
    // A video that was not finished is abandoned: ffmpeg is stopped and waited for, and the
    // partial files are removed.
    ~VideoPipe();

    // Writes the centred soundtrack under the frames (exactly as long as they are) beside the
    // video and starts ffmpeg on it and the frame pipe; a segment's video has no sound. Each
    // returns the problem, or empty.
    std::string open(const VideoOutput& video);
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

// One MP4 encoded by ffmpeg from frames piped to it one at a time, with the centred soundtrack
// muxed.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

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
    // Ends the stream, waits for ffmpeg, checks that the MP4 is whole (its index, and as many
    // pictures as were sent) and renames it to its final name, unless a stop signal has come by
    // then: then the MP4 is removed.
    std::string finish();
    // Why ffmpeg cannot encode frames of this size at this rate as the capture encodes them (one
    // frame tried, into nothing), or empty: its limits, asked before any work.
    static std::string encoderRefusal(int width, int height, int fps);
    // True once finish has given the MP4 its name.
    bool isPublished() const { return published; }

private:
    std::string startEncoder(const std::vector<std::string>& arguments);
    // Closes the frame pipe and waits for ffmpeg; empty if it encoded everything, else why not.
    std::string endEncoder();
    std::string notWhole() const;
    void abandon();
    void removeSoundtrack();

    std::string path;
    std::string soundtrack;
    long frameCount = 0;
    bool published = false;
    pid_t encoder = -1;
    int input = -1;
    std::thread listener;  // keeps what ffmpeg says on its standard error
    std::string said;
};

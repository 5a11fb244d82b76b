// Writes captured frames on threads of their own while the next frames are drawn. A few threads
// turn read-backs into pictures and encode their PNGs side by side; each frame is then delivered
// (its file written, its picture sent to ffmpeg) on one thread at a time, in capture order. The
// frames between drawing and delivery are bounded in number and in memory, so drawing waits when
// writing falls behind.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "offscreen/show_session.h"

// A frame ready for its outputs: the picture, and its PNG file's bytes when PNGs are wanted.
struct EncodedFrame {
    long index = 0;
    Picture picture;
    std::vector<std::uint8_t> png;
};

class FrameWriter {
public:
    static constexpr int encoderThreads = 4;
    static constexpr std::size_t mostFramesInFlight = 8;
    static constexpr std::size_t bytesInFlight = std::size_t{768} << 20;

    // Delivers one frame; returns why it could not, or empty.
    using Deliver = std::function<std::string(const EncodedFrame& frame)>;

    // How many frames of that size may wait between drawing and delivery: as many as fit in
    // bytesInFlight (read-back, picture and PNG), at least one, at most mostFramesInFlight.
    static std::size_t framesInFlight(int width, int height);
    // The memory those frames hold at most.
    static std::size_t bytesHeld(int width, int height);

    FrameWriter(int width, int height, bool encodePngs, Deliver deliver);
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;
    ~FrameWriter();

    // Hands over the next frame, waiting while too many are in flight. False once a delivery has
    // failed: then nothing more is delivered.
    bool add(ReadBack frame);
    // Waits until every frame handed over is delivered; returns the first failure, or empty.
    std::string finish();
    // Drops the frames not yet delivered and waits for a delivery under way; as on destruction.
    void drop();

private:
    void encodeAndDeliver();
    // The picture and the PNG; returns why they could not be had, or empty.
    std::string encode(ReadBack taken, EncodedFrame& frame) const;
    void stop();

    const std::size_t limit;
    const bool encodePngs;
    Deliver deliver;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<ReadBack> queue;
    std::size_t inFlight = 0;  // handed over and not yet delivered
    long nextTaken = 0;
    long nextDelivered = 0;
    bool closed = false;
    std::string failure;
    std::vector<std::thread> threads;
};

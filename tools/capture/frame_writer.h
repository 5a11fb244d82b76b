// Writes captured frames on a thread of its own while the next frames are drawn: it turns each
// read-back into a picture and hands it to the outputs (PNG files, the ffmpeg pipe), one frame at
// a time in capture order. The queue between the two threads is bounded, so drawing waits when
// writing falls behind, and at most queueDepth frames wait in memory besides the one being drawn
// and the one being written.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "show_session.h"

class FrameWriter {
public:
    static constexpr std::size_t queueDepth = 3;

    // Writes the frame of that index; returns why it could not, or empty.
    using Write = std::function<std::string(long index, const Picture& picture)>;

    explicit FrameWriter(Write write);
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;
    // Stops taking frames, drops those not yet written and waits for the thread.
    ~FrameWriter();

    // Queues the next frame, waiting while the queue is full. False once a write has failed:
    // then nothing more is written.
    bool add(ReadBack frame);
    // Waits until every queued frame is written; returns the first failure, or empty.
    std::string finish();

private:
    void run();

    Write write;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<ReadBack> queue;
    long nextIndex = 0;
    bool closed = false;
    std::string failure;
    std::thread thread;
};

/*
 * Runs a bounded pipeline: add queues a read-back, a worker takes and encodes it, then waits for
 * its number to come up and delivers it. One mutex guards the queue, the counters and the failure,
 * and one condition variable announces every change to them. The first failure stops add and all
 * the workers.
 */
#include "media/frame_writer.h"

#include <algorithm>
#include <new>
#include <utility>

#include "lib/png_file.h"

namespace {

// Read-back (RGBA), picture (RGB) and a PNG no larger than the picture.
std::size_t bytesPerFrame(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (4 + 3 + 3);
}

}  // namespace

std::size_t FrameWriter::framesInFlight(int width, int height) {
    // At 7680x4320 a frame counts 331,776,000 bytes, so 2 fit; at 1920x1080 38 would fit and the
    // cap of 8 applies. A frame larger than the whole budget still gets one place, or add would
    // wait forever.
    return std::clamp<std::size_t>(bytesInFlight / bytesPerFrame(width, height), 1, mostFramesInFlight);
}

std::size_t FrameWriter::bytesHeld(int width, int height) {
    return framesInFlight(width, height) * bytesPerFrame(width, height);
}

FrameWriter::FrameWriter(int width, int height, bool encodePngs, Deliver deliver)
    : limit(framesInFlight(width, height)), encodePngs(encodePngs), deliver(std::move(deliver)) {
    for (int k = 0; k < encoderThreads; ++k) threads.emplace_back(&FrameWriter::encodeAndDeliver, this);
}

FrameWriter::~FrameWriter() {
    drop();
}

void FrameWriter::drop() {
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Any text in `failure` makes the workers quit, so this stands in for one; an earlier,
        // real failure is kept.
        if (failure.empty()) failure = "dropped";
        queue.clear();
    }
    stop();
}

bool FrameWriter::add(ReadBack frame) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return inFlight < limit || !failure.empty(); });
    if (!failure.empty()) return false;
    queue.push_back(std::move(frame));
    ++inFlight;
    // Wakes everyone, since workers waiting for a frame, workers waiting for their turn and add
    // share the one variable.
    changed.notify_all();
    return true;
}

std::string FrameWriter::finish() {
    stop();
    // Read without the lock, as stop has joined every thread that could change it.
    return failure;
}

void FrameWriter::stop() {
    {
        const std::lock_guard<std::mutex> guard(lock);
        closed = true;
    }
    changed.notify_all();
    // Joined threads are skipped, so the destructor may follow finish or drop.
    for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();
}

std::string FrameWriter::encode(ReadBack taken, EncodedFrame& frame) const {
    try {
        frame.picture = pictureOf(taken);
        // Frees the read-back before the PNG is encoded.
        taken = ReadBack{};
        if (encodePngs) frame.png = encodePng(frame.picture.width, frame.picture.height, 3, frame.picture.rgb.data());
    } catch (const std::bad_alloc&) {
        return "out of memory for frame " + std::to_string(frame.index);
    }
    return {};
}

// Each thread takes the oldest frame waiting, encodes it, waits for its turn and delivers it.
void FrameWriter::encodeAndDeliver() {
    for (;;) {
        ReadBack taken;
        EncodedFrame frame;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return !queue.empty() || closed || !failure.empty(); });
            // Closing alone does not end a worker while frames are queued, which is how finish
            // gets them all delivered; a failure ends it at once.
            if (queue.empty() || !failure.empty()) return;
            taken = std::move(queue.front());
            queue.pop_front();
            // Numbered under the same lock as the removal, so the numbers follow the order of add.
            frame.index = nextTaken++;
        }
        std::string problem = encode(std::move(taken), frame);
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return nextDelivered == frame.index || !failure.empty(); });
            if (!failure.empty()) return;
        }
        // Called without the lock, so that drawing and encoding go on meanwhile. No other worker
        // can deliver, because nextDelivered moves on only afterwards.
        if (problem.empty()) problem = deliver(frame);
        const std::lock_guard<std::mutex> guard(lock);
        if (!problem.empty()) {
            failure = std::move(problem);
            queue.clear();
        }
        ++nextDelivered;
        --inFlight;
        changed.notify_all();
    }
}

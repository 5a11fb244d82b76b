/*
 * Passes frames from the drawing thread to a writing thread through a bounded queue guarded by one
 * mutex. Both sides wait on the same condition variable, hence notify_all. The first failed write
 * ends the thread and makes add refuse further frames.
 */
#include "frame_writer.h"

#include <utility>

// `thread` is declared last in the class, so the other members exist before run starts using them.
FrameWriter::FrameWriter(Write write) : write(std::move(write)), thread(&FrameWriter::run, this) {}

FrameWriter::~FrameWriter() {
    {
        const std::lock_guard<std::mutex> guard(lock);
        closed = true;
        queue.clear();
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
}

bool FrameWriter::add(ReadBack frame) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return queue.size() < queueDepth || !failure.empty(); });
    if (!failure.empty()) return false;
    queue.push_back(std::move(frame));
    changed.notify_all();
    return true;
}

std::string FrameWriter::finish() {
    {
        const std::lock_guard<std::mutex> guard(lock);
        closed = true;
    }
    changed.notify_all();
    // After the join nothing else touches `failure`, so it is read without the lock. The
    // destructor finds the thread no longer joinable.
    if (thread.joinable()) thread.join();
    return failure;
}

void FrameWriter::run() {
    for (;;) {
        ReadBack frame;
        long index = 0;
        {
            std::unique_lock<std::mutex> guard(lock);
            // Closing does not end the loop while frames are queued, which is how finish gets them
            // all written.
            changed.wait(guard, [this] { return !queue.empty() || closed; });
            if (queue.empty()) return;
            frame = std::move(queue.front());
            queue.pop_front();
            index = nextIndex++;
        }
        changed.notify_all();
        // Called without the lock, so add can queue frames during a slow write.
        std::string problem = write(index, pictureOf(frame));
        if (problem.empty()) continue;
        const std::lock_guard<std::mutex> guard(lock);
        failure = std::move(problem);
        queue.clear();
        changed.notify_all();
        return;
    }
}

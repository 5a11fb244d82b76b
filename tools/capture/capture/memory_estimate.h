// What a capture will hold at once, estimated before any work, so that a size the machine cannot
// hold is refused with a clear line instead of ending in an allocation failure or a driver crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/capture_options.h"

struct MemoryNeed {
    std::uint64_t frame = 0;         // the drawing surface, a frame's read-back and its picture
    std::uint64_t writing = 0;       // the frames between drawing and their files or ffmpeg
    std::uint64_t encoder = 0;       // ffmpeg encoding the video, a process of its own
    std::uint64_t contactSheet = 0;  // the whole sheet, and its PNG while that is encoded
    // The most held at once, with a margin: the program and its sample buffer, the frame, and the
    // frames with their encoder or (drawn after them) the contact sheet, whichever holds more.
    std::uint64_t resident = 0;
    std::uint64_t addressSpace = 0;  // this process's part of resident, plus the driver's threads' stacks and heaps
};

struct MemoryOnOffer {
    std::uint64_t physical = 0;
    // What can be had now without swapping: the kernel's MemAvailable, or within a memory-limited
    // cgroup its room left when that is smaller; nothing when neither can be read.
    std::optional<std::uint64_t> available;
    std::optional<std::uint64_t> addressSpaceLimit;  // when one is set (ulimit -v)
};

// `processors` sets how many threads ffmpeg's x264 encodes with: half as many again.
MemoryNeed captureMemoryNeed(const CaptureOptions& options, int renderThreads, int processors);
// This machine's memory (sysconf pages), what is available of it now and the process's
// address-space limit.
MemoryOnOffer memoryOnOffer();
// The processors this process may run on.
int processorCount();
// The threads llvmpipe will draw with: LP_NUM_THREADS, or one per processor.
int renderThreadCount();
// The line that refuses the capture, or empty when it fits.
std::string memoryProblem(const CaptureOptions& options, const MemoryNeed& need, const MemoryOnOffer& offer);

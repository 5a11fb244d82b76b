// What a capture will hold at once, estimated before any work, so that a size the machine cannot
// hold is refused with a clear line instead of ending in an allocation failure or a driver crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/capture_options.h"

struct MemoryNeed {
    std::uint64_t frame = 0;         // the drawing surface, its read-back and the picture
    std::uint64_t writing = 0;       // the frames between drawing and their files or ffmpeg
    std::uint64_t contactSheet = 0;  // the whole sheet, held until it is written
    std::uint64_t resident = 0;      // everything above, the sample buffer and the program itself
    std::uint64_t addressSpace = 0;  // resident, plus the driver's threads' stacks and heaps
};

struct MemoryOnOffer {
    std::uint64_t physical = 0;
    // What can be had now without swapping: the kernel's MemAvailable, or within a memory-limited
    // cgroup its room left when that is smaller; nothing when neither can be read.
    std::optional<std::uint64_t> available;
    std::optional<std::uint64_t> addressSpaceLimit;  // when one is set (ulimit -v)
};

MemoryNeed captureMemoryNeed(const CaptureOptions& options, int renderThreads);
// This machine's memory (sysconf pages), what is available of it now and the process's
// address-space limit.
MemoryOnOffer memoryOnOffer();
// The threads llvmpipe will draw with: LP_NUM_THREADS, or one per processor.
int renderThreadCount();
// The line that refuses the capture, or empty when it fits.
std::string memoryProblem(const CaptureOptions& options, const MemoryNeed& need, const MemoryOnOffer& offer);

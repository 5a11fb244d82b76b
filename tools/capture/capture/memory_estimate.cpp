#include "capture/memory_estimate.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core.h"
#include "lib/schedule.h"
#include "media/contact_sheet.h"
#include "media/frame_writer.h"
#include "records.h"

namespace {

constexpr std::uint64_t megabyte = 1024 * 1024;
constexpr std::uint64_t gigabyte = 1024 * megabyte;
// Measured with llvmpipe on Mesa 22.3 (15 render threads) and ffmpeg 5.1's libx264, as peak
// resident memory; the estimate adds an eighth to the sum for what varies between runs.
// The program with the sound precomputed: 130 MB, 170 MB with one row's picture program and 240 MB
// with all of them, as a contact sheet or a whole range compiles.
constexpr std::uint64_t programResident = 288 * megabyte;
// llvmpipe's surface, RGBA with depth and stencil: about 11 bytes a pixel once drawn.
constexpr std::uint64_t surfaceBytesPerPixel = 12;
// A frame's RGBA read-back and its RGB picture, held together while the one is made from the other.
constexpr std::uint64_t readBackBytesPerPixel = 4 + 3;
constexpr std::uint64_t sheetBytesPerPixel = 3;
// The sheet's PNG is made in one buffer that doubles as it grows, so the bytes are held twice at
// the copy. It measured 12-14% of the raw sheet; a quarter is allowed, so half the sheet more.
constexpr std::uint64_t sheetPngShare = 2;
// ffmpeg holds x264's lookahead and every encoding thread's frames: about 205 bytes a pixel with
// one thread and 12-14 more for each further one, measured at 1920x1080 (3.3 GB at 3840x2160 with
// 22 threads). x264 starts half as many threads again as there are processors. A video shorter
// than the lookahead holds less.
constexpr std::uint64_t encoderResident = 64 * megabyte;
constexpr std::uint64_t encoderBytesPerPixel = 200;
constexpr std::uint64_t encoderBytesPerPixelPerThread = 14;
constexpr std::uint64_t marginEighths = 9;
// The address space beyond that, measured the same way (2.5 GB with 15 render threads, 0.5 GB with
// one): about 360 MB of libraries and the compiler, and per render thread two threads (drawing and
// compute), each with its stack and its own malloc heap.
constexpr std::uint64_t driverAddressSpace = 400 * megabyte;
constexpr std::uint64_t addressSpacePerRenderThread = 150 * megabyte;
// Each of the frame writer's threads: its stack and its own malloc heap.
constexpr std::uint64_t addressSpacePerWriterThread = 72 * megabyte;
constexpr int bytesPerSampleFrame = 4;
constexpr std::uint64_t kilobyte = 1024;
constexpr const char* cgroupRoot = "/sys/fs/cgroup";

std::uint64_t sampleBufferBytes(const CaptureOptions& options) {
    const auto blocks = static_cast<std::uint64_t>(soundBlockCount(options.audioLength.value_or(settings.audioLength)));
    return blocks * static_cast<std::uint64_t>(settings.blockSize) * bytesPerSampleFrame;
}

std::string amount(std::uint64_t bytes) {
    char text[32];
    if (bytes < gigabyte) std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / megabyte);
    else std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / gigabyte);
    return text;
}

std::string needWords(const CaptureOptions& options, const MemoryNeed& need, std::uint64_t total) {
    std::string words = "a " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                        " capture needs about " + amount(total) + " of memory (the frame " + amount(need.frame);
    if (need.writing > 0) words += ", the frames being written " + amount(need.writing);
    if (need.encoder > 0) words += ", ffmpeg " + amount(need.encoder);
    if (need.contactSheet > 0) words += ", the contact sheet " + amount(need.contactSheet);
    return words + ")";
}

// MemAvailable from /proc/meminfo, which gives it in kB.
std::optional<std::uint64_t> kernelAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        std::uint64_t value = 0;
        if (key == "MemAvailable:" && meminfo >> value) return value * kilobyte;
        meminfo.ignore(256, '\n');
    }
    return std::nullopt;
}

std::optional<std::uint64_t> numberIn(const std::string& file) {
    std::ifstream in(file);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

// The cgroup (v2) this process runs in, as /proc/self/cgroup names it: "0::/path".
std::string ownCgroup() {
    std::ifstream cgroups("/proc/self/cgroup");
    const std::string unified = "0::";
    for (std::string line; std::getline(cgroups, line);)
        if (line.rfind(unified, 0) == 0) return line.substr(unified.size());
    return {};
}

// The least room left (memory.max less memory.current) of the process's cgroup and those above it
// that set a limit; nothing when none does.
std::optional<std::uint64_t> cgroupRoom() {
    std::optional<std::uint64_t> room;
    std::string group = ownCgroup();
    while (!group.empty() && group != "/") {
        const std::string folder = cgroupRoot + group;
        const std::optional<std::uint64_t> limit = numberIn(folder + "/memory.max");  // "max" reads as none
        const std::optional<std::uint64_t> used = numberIn(folder + "/memory.current");
        if (limit && used) {
            const std::uint64_t left = *limit > *used ? *limit - *used : 0;
            room = room ? std::min(*room, left) : left;
        }
        const std::size_t parent = group.find_last_of('/');
        group.resize(parent == std::string::npos ? 0 : parent);
    }
    return room;
}

}  // namespace

MemoryNeed captureMemoryNeed(const CaptureOptions& options, int renderThreads, int processors) {
    MemoryNeed need;
    const bool picture = wantsFrames(options) || !options.contactSheetPath.empty();
    const auto pixels = static_cast<std::uint64_t>(options.width) * static_cast<std::uint64_t>(options.height);
    if (picture) need.frame = pixels * (surfaceBytesPerPixel + readBackBytesPerPixel);
    const bool writing = wantsFrames(options);
    if (writing) need.writing = FrameWriter::bytesHeld(options.width, options.height);
    if (!options.videoPath.empty()) {
        const auto x264Threads = static_cast<std::uint64_t>(std::max(1, processors * 3 / 2));
        need.encoder =
            encoderResident + pixels * (encoderBytesPerPixel + x264Threads * encoderBytesPerPixelPerThread);
    }
    if (!options.contactSheetPath.empty()) {
        const SheetLayout layout = contactSheetLayout(options.width, options.height, builtInSchedule().count());
        const std::uint64_t sheet = static_cast<std::uint64_t>(layout.width) *
                                    static_cast<std::uint64_t>(layout.height) * sheetBytesPerPixel;
        need.contactSheet = sheet + sheet / sheetPngShare;
    }
    // The frames' writer and ffmpeg have ended before the sheet's first tile is drawn.
    const std::uint64_t held = programResident + sampleBufferBytes(options) + need.frame +
                                   std::max(need.writing + need.encoder, need.contactSheet);
    need.resident = held / 8 * marginEighths;
    need.addressSpace = need.resident - need.encoder + driverAddressSpace +
                        static_cast<std::uint64_t>(renderThreads) * addressSpacePerRenderThread +
                        (writing ? FrameWriter::encoderThreads * addressSpacePerWriterThread : 0);
    return need;
}

MemoryOnOffer memoryOnOffer() {
    MemoryOnOffer offer;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        offer.physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    offer.available = kernelAvailable();
    if (const std::optional<std::uint64_t> room = cgroupRoom(); room && (!offer.available || *room < *offer.available))
        offer.available = room;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) offer.addressSpaceLimit = limit.rlim_cur;
    return offer;
}

int processorCount() {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? static_cast<int>(processors) : 1;
}

int renderThreadCount() {
    if (const char* threads = std::getenv("LP_NUM_THREADS")) {
        const int count = std::atoi(threads);
        if (count > 0) return count;
    }
    return processorCount();
}

std::string memoryProblem(const CaptureOptions& options, const MemoryNeed& need, const MemoryOnOffer& offer) {
    if (offer.physical > 0 && need.resident > offer.physical)
        return needWords(options, need, need.resident) + ", more than the " + amount(offer.physical) +
               " this machine has";
    if (offer.available && need.resident > *offer.available)
        return needWords(options, need, need.resident) + ", more than the " + amount(*offer.available) + " of the " +
               amount(offer.physical) + " available now";
    if (offer.addressSpaceLimit && need.addressSpace > *offer.addressSpaceLimit)
        return needWords(options, need, need.addressSpace) + " with the driver's threads, more than the " +
               amount(*offer.addressSpaceLimit) + " the address-space limit allows (ulimit -v)";
    return {};
}

#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/outputs.h"
#include "common/report.h"
#include "common/stop_signals.h"

namespace {

// How often a FIFO without a reader is tried again; a stop signal ends the wait at once.
constexpr int readerRetryMilliseconds = 50;
constexpr const char* stoppedReason = "stopped";

bool isFifo(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

std::string writtenName(const std::string& path, OutputPlace place) {
    switch (place) {
        case OutputPlace::Named: return partialName(path);
        case OutputPlace::FolderEntry: return partialNameFor(path, static_cast<long>(getpid()), processWord());
        case OutputPlace::Scratch: return path;
    }
    return path;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, OutputPlace place)
    : shown(path),
      target(place == OutputPlace::Named ? followLinks(path) : path),
      written(writtenName(path, place)),
      place(place),
      inPlace(place == OutputPlace::Named && writtenInPlace(path)) {}

OutputFile::~OutputFile() {
    if (fd >= 0) close(fd);
    if (created && !published) unlink(written.c_str());
}

std::string OutputFile::open() {
    if (inPlace) return openInPlace();
    fd = createNewFile(written);
    if (fd < 0) return std::strerror(errno);
    created = true;
    return {};
}

// Non-blocking, so that a write into a full pipe waits where a stop signal can end it; a reader
// that goes away gives EPIPE rather than ending the process.
std::string OutputFile::openInPlace() {
    std::signal(SIGPIPE, SIG_IGN);
    if (isFifo(target)) return waitForReader();
    fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? std::strerror(errno) : "";
}

// A FIFO opened for writing without blocking fails with ENXIO until a reader has it open.
std::string OutputFile::waitForReader() {
    bool said = false;
    while ((fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (errno != ENXIO) return std::strerror(errno);
        if (!said) reportLine("waiting for a reader on " + quotedArgument(shown));
        said = true;
        if (!pauseUnlessStopped(readerRetryMilliseconds)) return stoppedReason;
    }
    return {};
}

std::string OutputFile::write(const void* bytes, std::size_t count) {
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t done = ::write(fd, next, count);
        if (done > 0) {
            next += done;
            count -= static_cast<std::size_t>(done);
        } else if (done < 0 && errno == EAGAIN) {
            if (!waitForRoomUnlessStopped(fd)) return stoppedReason;
        } else if (done == 0 || errno != EINTR) {
            return std::strerror(done == 0 ? EIO : errno);
        }
    }
    return {};
}

std::string OutputFile::publish() {
    const int closing = fd;
    fd = -1;
    if (close(closing) != 0) return std::strerror(errno);
    if (inPlace || place == OutputPlace::Scratch) {
        published = true;
        return {};
    }
    if (std::rename(written.c_str(), target.c_str()) != 0) return std::strerror(errno);
    published = true;
    return {};
}

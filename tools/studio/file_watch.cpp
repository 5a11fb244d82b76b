/*
 * Polls a fixed list of files and reports each new state once, while all of them are present and
 * readable. Fresh statuses are compared with those last reported, which the constructor fills so
 * that files already there do not count as changed.
 */
#include "file_watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

constexpr double pollSeconds = 0.25;
constexpr std::int64_t nanosecondsPerSecond = 1000000000;

}  // namespace

FileWatch::FileWatch(std::vector<std::string> watched) : paths(std::move(watched)) {
    for (const std::string& path : paths) reported.push_back(statusOf(path));
}

// A file that exists but cannot be read counts as absent. The inode reveals a file replaced by
// renaming another over it, even with equal size and time.
FileWatch::Status FileWatch::statusOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || access(path.c_str(), R_OK) != 0) return {};
    return {true, static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * nanosecondsPerSecond + info.st_mtim.tv_nsec};
}

double FileWatch::lastSaved() const {
    std::int64_t latest = 0;
    for (const Status& status : reported) latest = std::max(latest, status.modifiedNanoseconds);
    return static_cast<double>(latest) / nanosecondsPerSecond;
}

bool FileWatch::changed(double now) {
    if (now - lastPoll < pollSeconds) return false;
    lastPoll = now;
    std::vector<Status> current;
    for (const std::string& path : paths) current.push_back(statusOf(path));
    const auto absent = std::find_if(current.begin(), current.end(), [](const Status& s) { return !s.present; });
    missingPath = absent == current.end() ? std::string() : paths[static_cast<std::size_t>(absent - current.begin())];
    // While a file is missing, reported keeps the old state, so a delete and rewrite shows up as a
    // change once the file is back.
    if (!missingPath.empty() || current == reported) return false;
    reported = std::move(current);
    return true;
}

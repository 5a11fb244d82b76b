// Notices when files are saved, by polling their status every 250 ms. Polling sees every way an
// editor saves: writing in place (a new modification time or size), writing a new file and
// renaming it over the old one (a new inode), and deleting and creating (a new inode once the
// file is back; while it is missing or unreadable, `missing` names it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FileWatch {
public:
    explicit FileWatch(std::vector<std::string> paths);
    // True once a poll (at most one per 250 ms of `now`, in seconds) finds that a file has changed
    // since the last report and that every file is there.
    bool changed(double now);
    // The latest modification time among the files at the last report, in seconds of the system's
    // wall clock (as file times are kept).
    double lastSaved() const;
    // The first file that the last poll did not find or could not read; empty when all were there.
    const std::string& missing() const { return missingPath; }

private:
    struct Status {
        bool present = false;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Status&) const = default;
    };
    static Status statusOf(const std::string& path);

    std::vector<std::string> paths;
    std::vector<Status> reported;
    double lastPoll = 0.0;
    std::string missingPath;
};

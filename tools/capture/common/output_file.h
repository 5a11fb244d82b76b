// One output's bytes on their way to it. A file is written under its partial name, created new,
// and renamed to its name once complete; a device or FIFO that the user named is written in
// place. Opening a FIFO waits for its reader and every write waits for room, both watching for
// a stop signal, so that a reader that never comes, or never reads, cannot hold the capture.
#pragma once

#include <cstddef>
#include <string>

enum class OutputPlace {
    Named,        // a path the user gave: links followed to the file, device or FIFO they reach
    FolderEntry,  // a frame in the frames folder: its entry replaced, whatever it is, never followed
    Scratch,      // a file of the tool's own at exactly this path, created new and kept there
};

class OutputFile {
public:
    OutputFile(const std::string& path, OutputPlace place);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A file that was not published is removed, if this run created it.
    ~OutputFile();

    // Each returns the system's reason when it fails, or empty. After a stop signal the reason
    // says so, and stopSignal() tells which.
    std::string open();
    std::string write(const void* bytes, std::size_t count);
    // Closes the file and gives it its name.
    std::string publish();

private:
    std::string openInPlace();
    std::string waitForReader();

    std::string shown;    // the path as given, for messages
    std::string target;   // the name the bytes end up under
    std::string written;  // the name they are written under: a partial, or the target in place
    OutputPlace place;
    bool inPlace = false;
    int fd = -1;
    bool created = false;
    bool published = false;
};

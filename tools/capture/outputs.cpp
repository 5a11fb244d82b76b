/*
 * Tests outputs before the capture starts and manages the partial files they are written under.
 * prepareOutputs returns the first problem as text, or an empty string. A writer then fills the
 * file named by partialName and ends with publishPartial or discardPartial.
 */
#include "outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Added to the end of the path, so the partial file shares the folder of the final one; a rename
// cannot cross file systems.
constexpr const char* partialSuffix = ".part";
constexpr const char* probeName = "/.drift-capture-probe";

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// The error number is passed in, so a caller can also name one itself, as probeFile does with
// EISDIR.
std::string cannotWrite(const std::string& path, int error) {
    return "cannot write '" + path + "': " + std::strerror(error);
}

// Creates and removes the file; reports why it cannot be created.
std::string probeCreate(const std::string& probe, const std::string& shownPath) {
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return cannotWrite(shownPath, errno);
    close(fd);
    unlink(probe.c_str());
    return {};
}

std::string probeFile(const std::string& path) {
    if (path.empty()) return {};
    // Without this test the partial file could be created beside the directory, and only the
    // rename at the end would fail.
    if (isDirectory(path)) return cannotWrite(path, EISDIR);
    return probeCreate(partialName(path), path);
}

std::string prepareFramesDirectory(const std::string& dir) {
    if (dir.empty()) return {};
    if (exists(dir) && !isDirectory(dir)) return "--frames needs a directory, '" + dir + "' is a file";
    // Segments started together may all create the directory: one of them makes it.
    if (!exists(dir) && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return cannotWrite(dir, errno);
    // An existing directory may still refuse new files, so a file is really created in it.
    return probeCreate(dir + probeName, dir);
}

}  // namespace

std::string partialName(const std::string& path) {
    return path + partialSuffix;
}

// The rename replaces an older file in one step; if it fails, that older file stays as it was.
bool publishPartial(const std::string& path) {
    const std::string partial = partialName(path);
    if (std::rename(partial.c_str(), path.c_str()) == 0) return true;
    discardPartial(path);
    return false;
}

void discardPartial(const std::string& path) {
    unlink(partialName(path).c_str());
}

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "";
    std::size_t start = 0;
    // An empty entry means the current directory. "<=" also reaches the empty entry after a
    // trailing colon, or the only one when PATH is unset.
    while (start <= entries.size()) {
        std::size_t colon = entries.find(':', start);
        if (colon == std::string::npos) colon = entries.size();
        const std::string dir = entries.substr(start, colon - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        // The execute permission on a directory means it can be entered, so directories are ruled
        // out separately.
        if (access(candidate.c_str(), X_OK) == 0 && !isDirectory(candidate)) return candidate;
        start = colon + 1;
    }
    return {};
}

std::string prepareOutputs(const CaptureOptions& options) {
    if (!options.videoPath.empty() && findOnPath("ffmpeg").empty())
        return "--video needs ffmpeg on the PATH, and none was found";
    for (const std::string* path :
         {&options.audioPath, &options.videoPath, &options.contactSheetPath, &options.joinPath}) {
        const std::string problem = probeFile(*path);
        if (!problem.empty()) return problem;
    }
    // Comes last because it may leave a new directory behind, which a failed check above then
    // avoids.
    return prepareFramesDirectory(options.framesDir);
}

/*
 * Names, checks, creates and renames the files that outputs are written to. The checks return a
 * problem as text, or an empty string, and are meant to run before the work. After them an
 * output's partial file is created, filled and published or discarded. Its name is not stored but
 * worked out again at each step from the path, the process ID and the process's word, so these
 * must give the same result throughout.
 */
#include "common/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "common/report.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* partialMark = ".part-";
// The longer of the two suffixes, here the 7 characters of ".concat", so that a name cut to fit
// has room for either.
constexpr std::size_t longestScratchSuffix =
    std::max(std::char_traits<char>::length(soundtrackScratchSuffix), std::char_traits<char>::length(listScratchSuffix));
constexpr const char* probeName = "/.drift-capture-probe";
constexpr const char* scratchStem = "drift-capture";
constexpr int maxLinkHops = 40;  // the kernel's own limit before ELOOP
constexpr const char* framePrefix = "frame-";
constexpr const char* frameSuffix = ".png";
// A least width, not a limit: frame 1234567 keeps its seven digits.
constexpr std::size_t frameDigits = 6;

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Follows no links itself, so a caller that wants the linked file must pass the followed path.
std::string processPartialName(const std::string& target) {
    return partialNameFor(target, static_cast<long>(getpid()), processWord());
}

// Creates and removes the file; reports why it cannot be created.
std::string probeCreate(const std::string& probe, const std::string& shownPath) {
    const int fd = createNewFile(probe);
    if (fd < 0) return cannotWrite(shownPath, errno);
    close(fd);
    // The probe can bear the very name that the output's partial will have, and createNewFile
    // refuses an existing name, so it must be gone before the real work.
    unlink(probe.c_str());
    return {};
}

// The path an output's bytes end up at, for comparing outputs: absolute, links and ".." resolved,
// with no trailing slash ("out/" names what "out" names).
fs::path resolvedPath(const std::string& path) {
    std::error_code ignored;
    // weakly_canonical accepts a path whose last parts do not exist yet, as with a new output. On
    // an error it gives an empty path, and the plain absolute form is used instead.
    fs::path resolved = fs::weakly_canonical(fs::absolute(followLinks(path)), ignored);
    if (resolved.empty()) resolved = fs::absolute(path).lexically_normal();
    return resolved.has_filename() ? resolved : resolved.parent_path();
}

bool isFrameName(const std::string& name) {
    const std::size_t prefix = std::strlen(framePrefix), suffix = std::strlen(frameSuffix);
    // The length is checked first so that prefix, digits and suffix cannot overlap. The shortest
    // match, such as "frame-000012.png", has 16 characters.
    if (name.size() < prefix + frameDigits + suffix || name.rfind(framePrefix, 0) != 0 ||
        name.compare(name.size() - suffix, suffix, frameSuffix) != 0)
        return false;
    const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// An inode number is unique only within its device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int createNewFile(const std::string& path) {
    // O_EXCL makes the call fail on anything already at the name, a dangling link included.
    // O_CLOEXEC keeps the descriptor out of the programs started meanwhile.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int createPartialFile(const std::string& target, long pid, const std::string& word) {
    return createNewFile(partialNameFor(target, pid, word));
}

std::string createEmptyPartial(const std::string& path) {
    if (writtenInPlace(path)) return {};
    const int fd = createNewFile(partialName(path));
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return {};
}

std::string standardOutputProblem(const char* option, const std::string& path) {
    struct stat output {}, named {}, null {};
    if (fstat(STDOUT_FILENO, &output) != 0 || stat(path.c_str(), &named) != 0 || !sameFile(output, named)) return {};
    // The null device is known by its device number, since another node at another path can stand
    // for it too.
    if (S_ISCHR(named.st_mode) && stat("/dev/null", &null) == 0 && named.st_rdev == null.st_rdev) return {};
    return std::string(option) + " " + quotedArgument(path) +
           " is standard output, which the show's console lines also use: name a file";
}

std::string seekableOutputProblem(const char* option, const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) return {};
    return std::string(option) + " " + quotedArgument(path) +
           " is a pipe or FIFO, which an MP4 cannot be written into: name a regular file";
}

// Follows links in the last part of the path only, not in its folders. A link "a/link" to "b/file"
// gives "a/b/file". A target that does not exist is still returned, and after the last permitted
// hop the path may still be a link.
std::string followLinks(const std::string& path) {
    fs::path current = path;
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error))) break;
        const fs::path target = fs::read_symlink(current, error);
        if (error) break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current.string();
}

// False for a path that does not exist or cannot be examined, so such an output takes the partial
// file's way.
bool writtenInPlace(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// The name is cut where the partial's (with the longest scratch suffix) would pass the folder's
// longest file name.
std::string partialNameFor(const std::string& target, long pid, const std::string& word) {
    const std::string tail = partialMark + std::to_string(pid) + "-" + word;
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // With process 4321 and an 8-character word the tail has 19 characters. Where NAME_MAX is 255
    // that leaves 255 - (19 + 7) = 229 for the name, and the folder part is never cut. The inner
    // min keeps the unsigned subtraction from wrapping below zero.
    const std::size_t room = NAME_MAX - std::min<std::size_t>(NAME_MAX, tail.size() + longestScratchSuffix);
    return target.substr(0, nameStart + std::min(room, target.size() - nameStart)) + tail;
}

const std::string& processWord() {
    // A static local is initialized once even when threads arrive together, so every partial name
    // in the process carries the same word.
    static const std::string word = [] {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(std::random_device()()));
        return std::string(text);
    }();
    return word;
}

std::string partialName(const std::string& path) {
    return writtenInPlace(path) ? path : processPartialName(followLinks(path));
}

bool publishPartial(const std::string& path) {
    if (writtenInPlace(path)) return true;
    const std::string target = followLinks(path);
    // The partial lies in the target's own folder, so the rename stays within one file system and
    // replaces an older file in a single step.
    if (std::rename(processPartialName(target).c_str(), target.c_str()) == 0) return true;
    // Kept because the calls made while discarding can overwrite errno, which the caller reads for
    // the reason.
    const int error = errno;
    discardPartial(path);
    errno = error;
    return false;
}

void discardPartial(const std::string& path) {
    if (!writtenInPlace(path)) unlink(partialName(path).c_str());
}

std::string scratchName(const std::string& path, const std::string& suffix) {
    if (!writtenInPlace(path)) return partialName(path) + suffix;
    // The folder of a device is no place for scratch files. The name does not contain `path` here,
    // so within one process only the suffix tells such files apart.
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    return processPartialName(((error ? fs::path("/tmp") : folder) / scratchStem).string()) + suffix;
}

std::string probeOutput(const std::string& path) {
    if (path.empty()) return {};
    struct stat status {};
    // Looked at first because the checks below take any failed stat as "not there" and would miss
    // a loop of links.
    if (stat(path.c_str(), &status) != 0 && errno == ELOOP) return cannotWrite(path, ELOOP);
    if (isDirectory(path)) return cannotWrite(path, EISDIR);
    // Opening a FIFO for writing would wait for a reader; asking is enough.
    if (writtenInPlace(path)) return access(path.c_str(), W_OK) == 0 ? "" : cannotWrite(path, errno);
    // An existing file is neither opened nor shortened by this; what counts is that its folder
    // accepts a new file.
    return probeCreate(partialName(path), path);
}

std::string prepareFramesDirectory(const std::string& dir) {
    if (dir.empty()) return {};
    if (exists(dir) && !isDirectory(dir)) return "--frames needs a directory, " + quotedArgument(dir) + " is a file";
    // Segments started together may all create the directory: one of them makes it.
    if (!exists(dir) && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return cannotWrite(dir, errno);
    // Also catches what the EEXIST above lets through, such as a dangling link at the directory's
    // name. Each process probes under its own name, so segments do not collide.
    return probeCreate(processPartialName(dir + probeName), dir);
}

std::string sharedPathProblem(const std::vector<NamedOutput>& files, const std::string& framesDir) {
    const fs::path frames = framesDir.empty() ? fs::path() : resolvedPath(framesDir);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path file = resolvedPath(files[i].path);
        // Starts after i, so each pair is compared once and the earlier option is named first.
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (resolvedPath(files[j].path) == file)
                return std::string(files[i].option) + " and " + files[j].option + " name the same file " +
                       quotedArgument(files[j].path);
        if (frames.empty()) continue;
        if (file == frames)
            return std::string("--frames and ") + files[i].option + " name the same path " +
                   quotedArgument(files[i].path);
        // Other names directly in the frames directory are allowed: "sheet.png" passes,
        // "frame-000012.png" does not.
        if (file.parent_path() == frames && isFrameName(file.filename().string()))
            return std::string(files[i].option) + " " + quotedArgument(files[i].path) +
                   " would be one of the frames of --frames";
    }
    return {};
}

std::string frameFileName(const std::string& dir, long index) {
    char digits[32];
    // Index 42 becomes "000042". The result must stay a name that isFrameName accepts, or
    // framesOutside would overlook it.
    std::snprintf(digits, sizeof digits, "%0*ld", static_cast<int>(frameDigits), index);
    return dir + "/" + framePrefix + digits + frameSuffix;
}

long framesOutside(const std::string& dir, long first, long count) {
    long outside = 0;
    std::error_code error;
    // A directory that cannot be opened yields no entries, and so a count of 0.
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (!isFrameName(name)) continue;
        // Base 10 keeps the leading zeros from meaning octal, and the number ends at the dot. With
        // first 100 and count 50, frame 149 belongs to the range and frame 150 is counted as
        // outside.
        const long number = std::strtol(name.c_str() + std::strlen(framePrefix), nullptr, 10);
        if (number < first || number >= first + count) ++outside;
    }
    return outside;
}

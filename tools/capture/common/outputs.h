// Where the outputs go. A regular file (or a new one) is written under a partial name beside it
// and renamed once complete, so an interrupted run never leaves a truncated file under the final
// name; a symlink that the user named is followed to the file it names, and that file is
// replaced, not the link. Devices and FIFOs that the user named are written in place and never
// renamed over. Every file the tool creates is created new: nothing planted at its name (a link,
// a FIFO, a file) is ever written through.
//
// A partial name holds the process's ID and a random word, so that runs at once, on one machine
// or on several that share a folder, never write, rename or remove each other's partial files. A
// run that is killed leaves its partial files, NAME.part-PID-WORD and scratch files named after
// them, which nothing else reads.
#pragma once

#include <string>
#include <vector>

// The file that writing `path` reaches: symlinks followed, relative links from their folder.
std::string followLinks(const std::string& path);
// True when what `path` reaches is a device, FIFO or socket: written in place.
bool writtenInPlace(const std::string& path);

// The naming rule: the partial name of `target` for the process `pid` with the random `word`,
// NAME.part-PID-WORD, with NAME cut so that it and its scratch files fit in a file name.
std::string partialNameFor(const std::string& target, long pid, const std::string& word);
// This process's random word, drawn once.
const std::string& processWord();

// Creates the file new for writing, never through a link or onto anything at its name; the
// descriptor, or -1 with errno set.
int createNewFile(const std::string& path);
// Creates the partial file of `target` for the process `pid` with the random `word`, new.
int createPartialFile(const std::string& target, long pid, const std::string& word);

// Creates `path`'s partial file, empty and new, for another program to write into (ffmpeg, which
// then never writes through a link planted at that name); nothing for an output written in
// place. The system's reason when it cannot, or empty.
std::string createEmptyPartial(const std::string& path);

// The name to write `path`'s bytes under: this process's partial name beside the file the links
// reach, or the device itself.
std::string partialName(const std::string& path);
// Renames the partial file to its final name; removes it when that fails, leaving errno as the
// rename's. Nothing to do in place.
bool publishPartial(const std::string& path);
void discardPartial(const std::string& path);
// The scratch files' suffixes: an MP4's soundtrack for ffmpeg, and the join's concat list.
constexpr const char* soundtrackScratchSuffix = ".wav";
constexpr const char* listScratchSuffix = ".concat";
// A scratch file that belongs to the output `path` (its partial name with `suffix`); for an output
// written in place, a file in the temporary folder.
std::string scratchName(const std::string& path, const std::string& suffix);

// Checks, before any work, that the file can be written (a new one created beside it, a device
// or FIFO written to). Returns the problem, or empty; nothing to check for an empty path.
std::string probeOutput(const std::string& path);
// The problem when the output is standard output (the same file as descriptor 1, which the show's
// console lines also use), unless that is the null device; empty otherwise.
std::string standardOutputProblem(const char* option, const std::string& path);
// The problem when an MP4 cannot be written at the path: a pipe, FIFO or socket, which its muxer
// cannot seek in; empty otherwise.
std::string seekableOutputProblem(const char* option, const std::string& path);
// Creates the frames directory when it is missing and checks that files can be made in it.
std::string prepareFramesDirectory(const std::string& dir);

// An output file and the option that names it.
struct NamedOutput {
    const char* option;
    std::string path;
};
// The problem when two outputs reach the same file, or when one is the frames directory or one of
// its frames; empty otherwise. Empty paths are not given.
std::string sharedPathProblem(const std::vector<NamedOutput>& files, const std::string& framesDir);

// DIR/frame-NNNNNN.png: frames are numbered in capture order from 0, and a segment's frames
// keep their numbers in the whole range.
std::string frameFileName(const std::string& dir, long index);
// How many frame files in `dir` are not among frame numbers first .. first + count - 1: frames an
// earlier, longer run left there.
long framesOutside(const std::string& dir, long first, long count);

// Where the outputs go. A regular file (or a new one) is written under a partial name beside it
// and renamed once complete, so an interrupted run never leaves a truncated file under the final
// name; a symlink is followed to the file it names, and that file is replaced, not the link.
// Devices and FIFOs are written in place and never renamed over.
#pragma once

#include <string>

#include "options.h"

// The file that writing `path` reaches: symlinks followed, relative links from their folder.
std::string followLinks(const std::string& path);
// True when what `path` reaches is a device, FIFO or socket: written in place.
bool writtenInPlace(const std::string& path);

// The name to write `path`'s bytes under: its partial name beside the file the links reach, or
// the device itself.
std::string partialName(const std::string& path);
// Renames the partial file to its final name; removes it when that fails, leaving errno as the
// rename's. Nothing to do in place.
bool publishPartial(const std::string& path);
void discardPartial(const std::string& path);
// A scratch file that belongs to the output `path` (its partial name with `suffix`); for an output
// written in place, a file in the temporary folder.
std::string scratchName(const std::string& path, const std::string& suffix);

// "cannot write 'PATH': REASON", the path cut for the message.
std::string cannotWrite(const std::string& path, int error);

// The full path of an executable found on the PATH, or empty.
std::string findOnPath(const std::string& name);

// Checks, before any work, that no two outputs share a path, that every output can be written and
// that ffmpeg is there for --video; creates the frames directory when it is missing. Returns the
// problem, or empty.
std::string prepareOutputs(const CaptureOptions& options);

// How many frame files in `dir` are not among frame numbers first .. first + count - 1: frames an
// earlier, longer run left there.
long framesOutside(const std::string& dir, long first, long count);

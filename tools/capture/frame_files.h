// Pictures and the soundtrack written as files under their partial names first.
#pragma once

#include <string>

#include "show_session.h"
#include "soundtrack.h"

// Each returns the problem ("cannot write 'PATH': REASON"), or empty once the file is complete.
std::string writePicturePng(const std::string& path, const Picture& picture);
// DIR/frame-NNNNNN.png: frames are numbered in capture order from 0, and a segment's frames
// keep their numbers in the whole range.
std::string frameFileName(const std::string& dir, long index);
std::string writeSoundtrack(const std::string& path, SoundtrackWords words);

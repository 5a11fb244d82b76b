// Pictures and the soundtrack written as files under their partial names first.
#pragma once

#include <string>

#include "show_session.h"

bool writePicturePng(const std::string& path, const Picture& picture);
// DIR/frame-NNNNNN.png: frames are numbered in capture order from 0, and a segment's frames
// keep their numbers in the whole range.
std::string frameFileName(const std::string& dir, long index);
bool writeSoundtrack(const std::string& path);

// Pictures and the soundtrack written as files under their partial names first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show_session.h"

bool writePicturePng(const std::string& path, const Picture& picture);
// An encoded PNG; false for an empty one, which is what a failed encoding gives.
bool writePngBytes(const std::string& path, const std::vector<std::uint8_t>& png);
// DIR/frame-NNNNNN.png, numbered in capture order from 0.
std::string frameFileName(const std::string& dir, long index);
bool writeSoundtrack(const std::string& path);

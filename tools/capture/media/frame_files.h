// Pictures and the soundtrack written as files under their partial names first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "offscreen/show_session.h"
#include "offscreen/soundtrack.h"

// Each returns the problem ("cannot write 'PATH': REASON"), or empty once the file is complete.
std::string writePicturePng(const std::string& path, const Picture& picture);
// A PNG file already encoded.
std::string writePngBytes(const std::string& path, const std::vector<std::uint8_t>& png);
std::string writeSoundtrack(const std::string& path, SoundtrackWords words);

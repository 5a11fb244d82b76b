// Pictures and the soundtrack written as files under their partial names first (see
// common/output_file.h), and the scratch soundtrack that ffmpeg encodes an MP4's sound from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "offscreen/show_session.h"
#include "offscreen/soundtrack.h"

// Each returns the problem ("cannot write 'PATH': REASON"), or empty once the file is complete.
std::string writePicturePng(const std::string& path, const Picture& picture);
// A frame's PNG file, already encoded, replacing whatever is at its name in the frames folder.
std::string writeFramePng(const std::string& path, const std::vector<std::uint8_t>& png);
std::string writeSoundtrack(const std::string& path, SoundtrackWords words);
// A file of the tool's own, created new at exactly `path`; the system's reason when it fails.
std::string writeScratchWave(const std::string& path, SoundtrackWords words, SoundSpan span);

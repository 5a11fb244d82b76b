// Whether an MP4 file is whole: ffmpeg writes the index ("moov") last, or moves it to the front
// after the pictures with +faststart, so a trailer that could not be written leaves none.
#pragma once

#include <string>

// True when one of the file's top-level boxes is the index.
bool holdsIndex(const std::string& file);

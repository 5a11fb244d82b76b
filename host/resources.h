// What the build embeds in the executable: the two joined fragment-program texts (each
// zero-terminated) and the font blob, whose size fixes the font texture width W (W × W texels
// of 4 bytes).
#pragma once

#include <cstddef>

extern const char soundSource[];
extern const char pictureSource[];
extern const unsigned char fontBlob[];
extern const std::size_t fontBlobSize;

int fontTextureWidth();

// Packs glyph outlines into the font blob: unsigned 16-bit little-endian values (the glyph count,
// the table of (code, record index) pairs, the glyph records), zero-padded to W x W texels of
// 4 bytes, W the smallest width whose square holds the values.
#pragma once

#include <cstdint>
#include <vector>

#include "glyph_outline.h"

std::vector<std::uint16_t> blobValues(const std::vector<GlyphOutline>& glyphs);
int textureWidthFor(std::size_t valueCount);
std::vector<std::uint8_t> blobBytes(const std::vector<std::uint16_t>& values);

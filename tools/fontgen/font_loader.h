// Glyph outlines read from a TrueType font with FreeType.
#pragma once

#include <string>
#include <vector>

#include "glyph_outline.h"

// The glyphs of the codes first..last (inclusive) in code order, scaled so that the top of the
// capital H lies at capHeight with the baseline at 0, and cleaned.
std::vector<GlyphOutline> loadGlyphOutlines(const std::string& fontPath, int first, int last, long capHeight);

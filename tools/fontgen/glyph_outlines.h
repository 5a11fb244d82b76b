// Glyph outlines read from a TrueType font, scaled to the show's font units and cleaned so that
// the picture program's outline walk can rely on them.
#pragma once

#include <string>
#include <vector>

struct OutlinePoint {
    long x = 0;
    long y = 0;
    bool onCurve = true;
};

using Contour = std::vector<OutlinePoint>;

struct GlyphOutline {
    int code = 0;
    std::vector<Contour> contours;
};

// The glyphs of the codes first..last (inclusive) in code order. Coordinates are font units of the
// show: the baseline at 0 and the top of the capital H at capHeight.
std::vector<GlyphOutline> loadGlyphOutlines(const std::string& fontPath, int first, int last, long capHeight);

// Glyph outlines in the show's font units, and the clean-up that makes a TrueType contour fit the
// picture program's outline walk.
#pragma once

#include <vector>

struct OutlinePoint {
    long x = 0;
    long y = 0;
    bool onCurve = true;
    bool operator==(const OutlinePoint&) const = default;
};

using Contour = std::vector<OutlinePoint>;

struct GlyphOutline {
    int code = 0;
    std::vector<Contour> contours;
};

// v x num / den rounded to the nearest whole unit (halves upward), in exact integer arithmetic so
// that the blob comes out the same on every machine.
long scaleUnit(long v, long num, long den);

// The contour made fit for the walk: no two neighbours at the same place, starting on the curve,
// no control point exactly midway between the ends of its piece. Empty when fewer than three
// points remain, since such a contour encloses nothing.
Contour cleanContour(Contour contour);

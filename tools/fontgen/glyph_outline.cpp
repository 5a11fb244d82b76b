#include "glyph_outline.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool samePlace(const OutlinePoint& a, const OutlinePoint& b) { return a.x == b.x && a.y == b.y; }

// Rounding can make neighbours coincide, which would give zero-length pieces: of two equal
// neighbours a control point goes where the other is on the curve, otherwise the second goes.
bool dropOneDuplicate(Contour& contour) {
    const std::size_t n = contour.size();
    for (std::size_t i = 0; n > 1 && i < n; ++i) {
        const std::size_t next = (i + 1) % n;
        if (!samePlace(contour[i], contour[next])) continue;
        const bool dropFirst = !contour[i].onCurve && contour[next].onCurve;
        contour.erase(contour.begin() + static_cast<long>(dropFirst ? i : next));
        return true;
    }
    return false;
}

// A contour of control points only gets its first implied midpoint as a stored on-curve point;
// then the contour is turned to start on-curve, as the outline walk needs.
void startOnCurve(Contour& contour) {
    if (std::none_of(contour.begin(), contour.end(), [](const OutlinePoint& p) { return p.onCurve; })) {
        const OutlinePoint& a = contour[0];
        const OutlinePoint& b = contour[1];
        contour.insert(contour.begin() + 1, {scaleUnit(a.x + b.x, 1, 2), scaleUnit(a.y + b.y, 1, 2), true});
    }
    std::rotate(contour.begin(),
                std::find_if(contour.begin(), contour.end(), [](const OutlinePoint& p) { return p.onCurve; }),
                contour.end());
}

// The end of a quadratic piece next to the control point at i, in doubled units: the stored
// neighbour if it is on-curve, otherwise the implied midpoint of the two control points.
OutlinePoint pieceEndTwice(const Contour& contour, std::size_t i, std::size_t neighbour) {
    const OutlinePoint& p = contour[neighbour];
    if (p.onCurve) return {2 * p.x, 2 * p.y, true};
    return {p.x + contour[i].x, p.y + contour[i].y, false};
}

// A control point exactly midway between the ends of its piece makes the piece a straight line,
// which the distance to a quadratic piece cannot handle. Between two stored on-curve points it is
// dropped, leaving the same straight segment; next to an implied midpoint it is nudged by one unit
// across the chord, since dropping it would move that midpoint.
bool fixOneStraightPiece(Contour& contour) {
    const std::size_t n = contour.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (contour[i].onCurve) continue;
        const OutlinePoint a = pieceEndTwice(contour, i, (i + n - 1) % n);
        const OutlinePoint b = pieceEndTwice(contour, i, (i + 1) % n);
        OutlinePoint& p = contour[i];
        if (a.x + b.x != 4 * p.x || a.y + b.y != 4 * p.y) continue;
        if (a.onCurve && b.onCurve) {
            contour.erase(contour.begin() + static_cast<long>(i));
        } else {
            const long acrossX = a.y - b.y;
            const long acrossY = b.x - a.x;
            if (std::labs(acrossX) >= std::labs(acrossY)) p.x += acrossX > 0 ? 1 : -1;
            else p.y += acrossY > 0 ? 1 : -1;
        }
        return true;
    }
    return false;
}

}  // namespace

Contour cleanContour(Contour contour) {
    bool changed = true;
    while (changed) {
        while (dropOneDuplicate(contour)) {}
        if (contour.size() < 3) return {};
        startOnCurve(contour);
        changed = fixOneStraightPiece(contour);
    }
    return contour;
}

long scaleUnit(long v, long num, long den) {
    const long twice = 2 * v * num + den;
    const long twoDen = 2 * den;
    return twice >= 0 ? twice / twoDen : -((-twice + twoDen - 1) / twoDen);
}

#include "glyph_outlines.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <stdexcept>

namespace {

// Rounds v × num / den to the nearest whole unit, halves away from minus infinity, in exact integer
// arithmetic so that the blob comes out the same on every machine.
long scaleUnit(long v, long num, long den) {
    const long twice = 2 * v * num + den;
    const long twoDen = 2 * den;
    return twice >= 0 ? twice / twoDen : -((-twice + twoDen - 1) / twoDen);
}

struct Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit Face(const std::string& path) {
        if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) throw std::runtime_error("cannot open font " + path);
    }
    ~Face() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    const FT_Outline& load(int code) const {
        if (FT_Get_Char_Index(face, code) == 0) throw std::runtime_error("the font lacks code " + std::to_string(code));
        if (FT_Load_Char(face, code, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            throw std::runtime_error("cannot load the glyph of code " + std::to_string(code));
        return face->glyph->outline;
    }
};

// The contours of one glyph in the font's own units.
std::vector<Contour> rawContours(const FT_Outline& outline) {
    std::vector<Contour> contours;
    int first = 0;
    for (int i = 0; i < outline.n_contours; ++i) {
        Contour contour;
        for (int j = first; j <= outline.contours[i]; ++j) {
            const int tag = FT_CURVE_TAG(outline.tags[j]);
            if (tag == FT_CURVE_TAG_CUBIC) throw std::runtime_error("cubic outlines are not supported");
            contour.push_back({outline.points[j].x, outline.points[j].y, tag == FT_CURVE_TAG_ON});
        }
        contours.push_back(contour);
        first = outline.contours[i] + 1;
    }
    return contours;
}

long capHeightInFontUnits(const Face& face) {
    const FT_Outline& outline = face.load('H');
    long top = 0;
    for (int j = 0; j < outline.n_points; ++j) top = std::max(top, outline.points[j].y);
    return top;
}

bool samePlace(const OutlinePoint& a, const OutlinePoint& b) { return a.x == b.x && a.y == b.y; }

// Rounding can make neighbours coincide, which would give zero-length pieces: of two equal
// neighbours the control point goes (an on-curve point stays), or the second when both are alike.
bool dropOneDuplicate(Contour& contour) {
    const std::size_t n = contour.size();
    for (std::size_t i = 0; n > 1 && i < n; ++i) {
        const std::size_t next = (i + 1) % n;
        if (!samePlace(contour[i], contour[next])) continue;
        contour.erase(contour.begin() + static_cast<long>(contour[next].onCurve || !contour[i].onCurve ? i : next));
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

GlyphOutline scaledGlyph(const Face& face, int code, long num, long den) {
    GlyphOutline glyph{code, {}};
    for (Contour contour : rawContours(face.load(code))) {
        for (OutlinePoint& p : contour) {
            p.x = scaleUnit(p.x, num, den);
            p.y = scaleUnit(p.y, num, den);
        }
        // Contours that collapse to fewer than three points enclose nothing and are left out.
        Contour clean = cleanContour(contour);
        if (!clean.empty()) glyph.contours.push_back(clean);
    }
    return glyph;
}

}  // namespace

std::vector<GlyphOutline> loadGlyphOutlines(const std::string& fontPath, int first, int last, long capHeight) {
    const Face face(fontPath);
    const long fontCapHeight = capHeightInFontUnits(face);
    std::vector<GlyphOutline> glyphs;
    for (int code = first; code <= last; ++code) glyphs.push_back(scaledGlyph(face, code, capHeight, fontCapHeight));
    return glyphs;
}

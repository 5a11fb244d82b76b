/*
 * Opens the font once, measures the capital H and uses that height as the single scale for the
 * requested codes. Each glyph passes from FreeType's slot into copied contours, is scaled to whole
 * units and then cleaned. A missing code or a failed load throws, so no partial list is returned.
 */
#include "font_loader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <stdexcept>

namespace {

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
    // The outline belongs to the face's one glyph slot and is overwritten by the next load, so
    // callers copy or measure it first. Index 0 means the font has no such glyph; FreeType would
    // otherwise load its placeholder shape.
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
        // contours[i] is the index of the contour's last point, hence <=: ends 3 and 7 give points
        // 0..3 and 4..7.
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

// Scaling comes before cleaning because rounding can make points coincide. With num 4928 and den
// 1400, x 700 becomes 2464.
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
    // A glyph without contours, such as a space, still gets its entry, so a code sits at index
    // code - first.
    for (int code = first; code <= last; ++code) glyphs.push_back(scaledGlyph(face, code, capHeight, fontCapHeight));
    return glyphs;
}

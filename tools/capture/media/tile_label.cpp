/*
 * Paints short labels into an RGB picture from a table of 3 by 5 glyphs. paintLabel looks up each
 * character, and each '#' of its glyph becomes a square block clipped to the canvas. labelWidth
 * counts with the same advance, so a label can be placed before it is painted.
 */
#include "media/tile_label.h"

#include <cstdio>

namespace {

// One blank column separates neighbouring characters.
constexpr int glyphAdvance = glyphColumns + 1;

struct Glyph {
    char character;
    const char* rows[glyphRows];
};

// Rows run from the top down. The characters are those that timeLabel gives for a finite time that
// is not negative.
constexpr Glyph glyphs[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", ".##", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", "..#", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
    {'.', {"...", "...", "...", "...", ".#."}}, {'s', {".##", "#..", ".#.", "..#", "##."}},
};

const Glyph* findGlyph(char character) {
    for (const Glyph& glyph : glyphs)
        if (glyph.character == character) return &glyph;
    return nullptr;
}

void paintBlock(Picture& canvas, int x, int y, int scale, const std::uint8_t colour[3]) {
    for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
            const int px = x + dx, py = y + dy;
            // Checked for each pixel, so a label over the edge is cut off there instead of writing
            // outside the row or the buffer.
            if (px < 0 || py < 0 || px >= canvas.width || py >= canvas.height) continue;
            std::uint8_t* pixel = &canvas.rgb[(static_cast<std::size_t>(py) * canvas.width + px) * 3];
            for (int k = 0; k < 3; ++k) pixel[k] = colour[k];
        }
    }
}

void paintGlyph(Picture& canvas, int x, int y, int scale, const Glyph& glyph, const std::uint8_t colour[3]) {
    for (int row = 0; row < glyphRows; ++row)
        for (int column = 0; column < glyphColumns; ++column)
            if (glyph.rows[row][column] == '#') paintBlock(canvas, x + column * scale, y + row * scale, scale, colour);
}

}  // namespace

std::string timeLabel(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1fs", seconds);
    return text;
}

// The gap after the last character is not counted: "8.5s" at scale 2 is (4 * 4 - 1) * 2 = 30
// pixels wide.
int labelWidth(const std::string& text, int scale) {
    return text.empty() ? 0 : (static_cast<int>(text.size()) * glyphAdvance - 1) * scale;
}

void paintLabel(Picture& canvas, int x, int y, int scale, const std::string& text, const std::uint8_t colour[3]) {
    for (const char character : text) {
        if (const Glyph* glyph = findGlyph(character)) paintGlyph(canvas, x, y, scale, *glyph, colour);
        // A character without a glyph still moves on, which leaves a gap and keeps to labelWidth.
        x += glyphAdvance * scale;
    }
}

/*
 * Packs glyph outlines into 16-bit values and lays these out as the bytes of a square texture.
 * blobValues writes the glyph count, a table with a code and an offset per glyph, then the glyph
 * records. blobBytes stores two values in each four-byte texel and takes the side length from
 * textureWidthFor. A number that does not fit 16 bits throws instead of being cut.
 */
#include "font_blob.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

constexpr int valuesPerTexel = 2;
constexpr int bytesPerTexel = 4;
constexpr std::size_t tableStart = 1;
// As long as a record without points: two signed offsets of two values each, three point counts
// and one contour count, all zero.
constexpr std::size_t spaceRecordSize = 8;

std::uint16_t checkedValue(long v) {
    if (v < 0 || v > std::numeric_limits<std::uint16_t>::max()) throw std::runtime_error("a value does not fit 16 bits");
    return static_cast<std::uint16_t>(v);
}

// The values are unsigned, so the sign goes first as a flag: -5 becomes 1, 5.
void appendSigned(std::vector<std::uint16_t>& out, long v) {
    out.push_back(v < 0 ? 1 : 0);
    out.push_back(checkedValue(std::labs(v)));
}

// One glyph record: offsets of the box's lower-left corner, then x, y and on-curve flags of the
// points relative to that corner (each list led by the point count), then the contour ends.
std::vector<std::uint16_t> glyphRecord(const GlyphOutline& glyph) {
    if (glyph.contours.empty()) return std::vector<std::uint16_t>(spaceRecordSize, 0);
    std::vector<OutlinePoint> points;
    std::vector<std::uint16_t> ends;
    for (const Contour& contour : glyph.contours) {
        points.insert(points.end(), contour.begin(), contour.end());
        // Each end is the index of the contour's last point in the joined list: contours of 4 and
        // 3 points give 3 and 6. An empty first contour gives -1 and throws, so `points` is not
        // empty below.
        ends.push_back(checkedValue(static_cast<long>(points.size()) - 1));
    }
    const auto byX = [](const OutlinePoint& a, const OutlinePoint& b) { return a.x < b.x; };
    const auto byY = [](const OutlinePoint& a, const OutlinePoint& b) { return a.y < b.y; };
    const long left = std::min_element(points.begin(), points.end(), byX)->x;
    const long bottom = std::min_element(points.begin(), points.end(), byY)->y;
    const std::uint16_t n = checkedValue(static_cast<long>(points.size()));

    std::vector<std::uint16_t> record;
    appendSigned(record, left);
    appendSigned(record, bottom);
    record.push_back(n);
    // `left` is the smallest x, so no difference is negative.
    for (const OutlinePoint& p : points) record.push_back(checkedValue(p.x - left));
    record.push_back(n);
    for (const OutlinePoint& p : points) record.push_back(checkedValue(p.y - bottom));
    record.push_back(n);
    for (const OutlinePoint& p : points) record.push_back(p.onCurve ? 1 : 0);
    record.push_back(checkedValue(static_cast<long>(ends.size())));
    record.insert(record.end(), ends.begin(), ends.end());
    return record;
}

}  // namespace

std::vector<std::uint16_t> blobValues(const std::vector<GlyphOutline>& glyphs) {
    const std::size_t count = glyphs.size();
    // The table gets its full size first, so records start right behind it: with 2 glyphs the
    // first is at offset 5.
    std::vector<std::uint16_t> values(tableStart + 2 * count, 0);
    values[0] = checkedValue(static_cast<long>(count));
    for (std::size_t i = 0; i < count; ++i) {
        // Only the space may lack an outline.
        if (glyphs[i].contours.empty() && glyphs[i].code != ' ')
            throw std::runtime_error("code " + std::to_string(glyphs[i].code) + " has no outline");
        values[tableStart + 2 * i] = checkedValue(glyphs[i].code);
        // Taken before the record is appended, so the current size is the record's offset.
        values[tableStart + 2 * i + 1] = checkedValue(static_cast<long>(values.size()));
        const std::vector<std::uint16_t> record = glyphRecord(glyphs[i]);
        values.insert(values.end(), record.begin(), record.end());
    }
    return values;
}

// Finds the smallest square that holds the values, with an odd count rounded up: 9 values need 5
// texels, so the width is 3.
int textureWidthFor(std::size_t valueCount) {
    const std::size_t texels = (valueCount + valuesPerTexel - 1) / valuesPerTexel;
    int width = 0;
    while (static_cast<std::size_t>(width) * static_cast<std::size_t>(width) < texels) ++width;
    return width;
}

std::vector<std::uint8_t> blobBytes(const std::vector<std::uint16_t>& values) {
    const std::size_t width = static_cast<std::size_t>(textureWidthFor(values.size()));
    std::vector<std::uint8_t> bytes(width * width * bytesPerTexel, 0);
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Low byte first: 0x1234 is stored as 0x34, 0x12. Texels after the last value stay zero.
        bytes[2 * k] = static_cast<std::uint8_t>(values[k] & 0xff);
        bytes[2 * k + 1] = static_cast<std::uint8_t>(values[k] >> 8);
    }
    return bytes;
}

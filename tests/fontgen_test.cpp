// The font blob generator's own steps: the contour clean-up and the packing of the values.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "font_blob.h"
#include "glyph_outline.h"

namespace {

// Checks the generator in the order its data flows: contours are cleaned by cleanContour,
// coordinates scaled by scaleUnit, glyphs laid out as 16-bit values by blobValues, and those
// values turned into texture bytes by blobBytes. Each step gets small hand-made input and is
// compared exactly, so point order and padding count as well as content. The short point builders
// keep the cases readable, and hasStraightPiece serves as an independent check on what the
// clean-up leaves behind.
OutlinePoint on(long x, long y) { return {x, y, true}; }
OutlinePoint control(long x, long y) { return {x, y, false}; }

std::string describe(const Contour& contour) {
    std::string text;
    for (const OutlinePoint& p : contour)
        text += (p.onCurve ? "on(" : "control(") + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
    return text;
}

// Whether any control point lies exactly midway between the ends of its quadratic piece (the
// stored on-curve neighbour or the implied midpoint with a neighbouring control point).
bool hasStraightPiece(const Contour& contour) {
    const std::size_t n = contour.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (contour[i].onCurve) continue;
        // Ends are kept at twice their coordinates so that an implied midpoint, the sum of two
        // control points, stays a whole number. The test for midway then reads a + b == 4c: for
        // control (10, 0) between on (0, 0) and control (30, 0), the doubled ends are 0 and 40,
        // and 40 == 4 * 10.
        const auto endTwice = [&](std::size_t j) {
            const OutlinePoint& q = contour[j];
            return q.onCurve ? std::pair{2 * q.x, 2 * q.y} : std::pair{q.x + contour[i].x, q.y + contour[i].y};
        };
        // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0, where the
        // neighbour is the contour's last point.
        const auto [ax, ay] = endTwice((i + n - 1) % n);
        const auto [bx, by] = endTwice((i + 1) % n);
        if (ax + bx == 4 * contour[i].x && ay + by == 4 * contour[i].y) return true;
    }
    return false;
}

struct CleanCase {
    const char* what;
    Contour in;
    Contour expected;
};

// Contours are compared point by point, so a result rotated to another start fails even though it
// draws the same shape.
const std::vector<CleanCase> cleanCases = {
    {"a clean square stays", {on(0, 0), on(10, 0), on(10, 10), on(0, 10)}, {on(0, 0), on(10, 0), on(10, 10), on(0, 10)}},
    {"a contour starting on a control point is turned to its first on-curve point",
     {control(5, -5), on(10, 0), on(10, 10), on(0, 10), on(0, 0)},
     {on(10, 0), on(10, 10), on(0, 10), on(0, 0), control(5, -5)}},
    {"a control point on an on-curve point goes", {on(0, 0), control(0, 0), on(10, 0), on(10, 10)}, {on(0, 0), on(10, 0), on(10, 10)}},
    {"of two equal on-curve points one stays, also across the closing", {on(0, 0), on(10, 0), on(10, 10), on(0, 0)}, {on(10, 0), on(10, 10), on(0, 0)}},
    {"a contour of control points only starts at its first implied midpoint",
     {control(0, 0), control(10, 0), control(10, 10), control(0, 10)},
     {on(5, 0), control(10, 0), control(10, 10), control(0, 10), control(0, 0)}},
    {"a control point midway between two on-curve points goes, leaving the same straight segment",
     {on(0, 0), control(5, 0), on(10, 0), on(10, 10)}, {on(0, 0), on(10, 0), on(10, 10)}},
    {"a contour that collapses below three points is dropped", {on(3, 3), control(3, 3), on(3, 3), on(7, 7)}, {}},
};

TEST(ContourCleanup, Cases) {
    for (const CleanCase& c : cleanCases) {
        const Contour out = cleanContour(c.in);
        EXPECT_EQ(out, c.expected) << c.what << "\n got " << describe(out);
    }
}

TEST(ContourCleanup, ControlPointMidwayNextToAnImpliedMidpointIsNudgedOneUnitAcrossTheChord) {
    // (10, 0) is midway between (0, 0) and the implied midpoint (20, 0) of (10, 0) and (30, 0).
    const Contour in = {on(0, 0), control(10, 0), control(30, 0), on(30, 30), on(0, 30)};
    // Proves the input really has the defect, so that the final check cannot pass on a contour
    // that was never straight.
    ASSERT_TRUE(hasStraightPiece(in));
    const Contour out = cleanContour(in);
    ASSERT_EQ(out.size(), in.size()) << describe(out);
    // The chord runs along x, so one unit across it changes y alone.
    EXPECT_EQ(out[1], control(10, 1));
    for (std::size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(out[i], in[i]) << "point " << i;
    EXPECT_FALSE(hasStraightPiece(out));
}

TEST(ScaleUnit, RoundsHalvesUpwardOnBothSidesOfZero) {
    EXPECT_EQ(scaleUnit(3, 1, 2), 2);
    EXPECT_EQ(scaleUnit(-3, 1, 2), -1);
    EXPECT_EQ(scaleUnit(1493, 4928, 1493), 4928);
    EXPECT_EQ(scaleUnit(-426, 4928, 1493), -1406);
    EXPECT_EQ(scaleUnit(-1, 1, 3), 0);
    // This case tells rounding down after adding a half from truncation: -2/3 + 1/2 is about
    // -0.17, which truncation would turn into 0.
    EXPECT_EQ(scaleUnit(-2, 1, 3), -1);
}

TEST(BlobValues, TableAndRecordsInTheirFormat) {
    const GlyphOutline space{' ', {}};
    const GlyphOutline triangle{'!', {{on(-20, -5), on(40, -5), control(10, 30)}}};
    const std::vector<std::uint16_t> values = blobValues({space, triangle});
    // Record indices count from the start of the values: one count and two pairs take 5, so the
    // space begins at 5, and its 8 zeros put the triangle at 13.
    const std::vector<std::uint16_t> expected = {
        2, 32, 5, 33, 13,        // count, (code, record index) pairs
        0, 0, 0, 0, 0, 0, 0, 0,  // the space
        1, 20, 1, 5,             // box offset (-20, -5) as sign and magnitude
        3, 0, 60, 30,            // x relative to the box
        3, 0, 0, 35,             // y relative to the box
        3, 1, 1, 0,              // on-curve flags
        1, 2};                   // one contour, ending at point 2
    EXPECT_EQ(values, expected);
    EXPECT_THROW(blobValues({GlyphOutline{'A', {}}}), std::runtime_error) << "only the space may be empty";
}

TEST(BlobBytes, LittleEndianValuesPaddedToTheSmallestSquareOfTexels) {
    // A texel holds two values, so 9 values need 5 texels and a width of 3, while 6619 need 3310,
    // more than 57 * 57 = 3249 but within 58 * 58 = 3364.
    for (const auto& [count, width] : std::vector<std::pair<std::size_t, int>>{{1, 1}, {2, 1}, {3, 2}, {8, 2}, {9, 3}, {6619, 58}})
        EXPECT_EQ(textureWidthFor(count), width) << count << " values";
    const std::vector<std::uint8_t> bytes = blobBytes({0x1234, 0xabcd, 7});
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x34, 0x12, 0xcd, 0xab, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace

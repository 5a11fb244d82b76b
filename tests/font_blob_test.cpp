// The font blob as the show embeds it: the table, the glyph records and their content rules, the
// metrics the text cards rely on, the texture width, and its regeneration from the font.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core.h"
#include "font_outline.h"
#include "glsl_harness.h"
#include "resources.h"

namespace {

using fontblob::Record;

constexpr int firstCode = 32;
constexpr int lastCode = 126;
// Both ends count: 126 - 32 + 1 = 95 glyphs.
constexpr int glyphCount = lastCode - firstCode + 1;

const std::vector<int>& blob() {
    static const std::vector<int> v = fontblob::values();
    return v;
}

const std::vector<Record>& records() {
    static const std::vector<Record> all = fontblob::glyphs(blob());
    return all;
}

// The values end with the last record; the rest of the blob is padding.
std::size_t valueCount() { return records().back().start + records().back().size; }

// A file that cannot be opened gives an empty vector, so it shows up as a failed comparison and
// not as an error here.
std::vector<char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(FontTable, ListsEachCodeFrom32To126OnceInAscendingOrder) {
    // The table is this count followed by pairs of a code and the index where its record starts.
    // The count is asserted first because the loop relies on it.
    ASSERT_EQ(blob()[0], glyphCount);
    for (int i = 0; i < glyphCount; ++i) EXPECT_EQ(blob()[1 + 2 * i], firstCode + i) << "pair " << i;
    EXPECT_EQ(blob()[1], 32);
    // The first record follows directly after the table: 1 + 2 x 95 = 191. The space takes 8
    // values, which puts the next record at 199.
    EXPECT_EQ(blob()[2], 191);
    EXPECT_EQ(blob()[3], 33);
    EXPECT_EQ(blob()[4], 199);
}

TEST(FontRecords, FollowEachOtherAndAddUpToTheValueCount) {
    // Carries the expected start of the next record, so a gap or an overlap fails at the glyph
    // where it occurs.
    std::size_t next = 2 * glyphCount + 1;
    std::size_t total = 0;
    for (const Record& g : records()) {
        EXPECT_EQ(g.start, next) << "code " << g.code;
        next = g.start + g.size;
        total += g.size;
    }
    EXPECT_EQ(2 * glyphCount + 1 + total, valueCount());
    // Each value takes two bytes, so the padding starts at byte 2 x valueCount().
    for (std::size_t b = 2 * valueCount(); b < fontBlobSize; ++b) ASSERT_EQ(fontBlob[b], 0) << "padding byte " << b;
}

TEST(FontRecords, SpaceIsEightZeroValues) {
    const Record& space = fontblob::glyph(records(), ' ');
    EXPECT_EQ(space.size, 8u);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(blob()[space.start + k], 0);
}

TEST(FontRecords, EveryGlyphKeepsTheContentRules) {
    for (const Record& g : records()) {
        if (g.code == ' ') continue;
        SCOPED_TRACE("code " + std::to_string(g.code));
        EXPECT_LE(g.xSign, 1);
        EXPECT_LE(g.ySign, 1);
        // A record repeats its point count before the y values and again before the flags; a
        // mismatch means the record was read out of step.
        EXPECT_EQ(g.nBeforeY, g.n);
        EXPECT_EQ(g.nBeforeFlags, g.n);
        for (int flag : g.onCurve) EXPECT_LE(flag, 1);
        // Guards the call to back() below, which is undefined on an empty vector.
        ASSERT_FALSE(g.contourEnds.empty());
        EXPECT_EQ(g.contourEnds.back(), g.n - 1);
        for (std::size_t c = 0; c < g.contourEnds.size(); ++c) {
            // Contour ends are inclusive point indices: a contour from 0 to 3 has 4 points.
            EXPECT_GE(g.contourEnds[c] - g.first(c) + 1, 2) << "contour " << c << " has too few points";
            EXPECT_EQ(g.onCurve[g.first(c)], 1) << "contour " << c << " starts on a control point";
        }
        // Points are stored relative to the corner of the glyph's box. That makes maxX and maxY
        // its width and height, which is what the cards' pen walk advances by.
        EXPECT_EQ(*std::min_element(g.x.begin(), g.x.end()), 0);
        EXPECT_EQ(*std::min_element(g.y.begin(), g.y.end()), 0);
    }
}

TEST(FontOutlines, HaveNoZeroLengthSegmentAndNoControlPointMidwayBetweenItsEnds) {
    for (const Record& g : records()) {
        for (const fontblob::Piece& p : fontblob::pieces(g)) {
            if (p.straight) {
                EXPECT_NE(p.p0, p.p2) << "code " << g.code;
            } else {
                // A control point midway between its ends makes the curve a straight line. The
                // test doubles the control point instead of halving the sum, so it stays exact in
                // integers: ends 0 and 4 with control 2 give 4 == 4.
                const bool midway = p.p0[0] + p.p2[0] == 2 * p.p1[0] && p.p0[1] + p.p2[1] == 2 * p.p1[1];
                EXPECT_FALSE(midway) << "code " << g.code << " control point (" << p.p1[0] / 2.0 << ", " << p.p1[1] / 2.0 << ")";
            }
        }
    }
}

TEST(FontMetrics, BaselineCapitalsXHeightAndDescendersSitWhereTheCardsExpectThem) {
    const auto bottom = [](int code) { return fontblob::glyph(records(), code).dy(); };
    // The box's offset from the baseline plus its height.
    const auto top = [](int code) { return fontblob::glyph(records(), code).dy() + fontblob::glyph(records(), code).maxY(); };
    EXPECT_EQ(bottom('H'), 0);
    EXPECT_EQ(top('H'), 4928);
    EXPECT_EQ(bottom('x'), 0);
    EXPECT_NEAR(top('x'), 3776, 150);
    // Negative, since descenders hang below the baseline at 0.
    EXPECT_NEAR(bottom('p'), -1400, 100);
    EXPECT_NEAR(bottom('g'), -1400, 100);
}

TEST(FontTexture, WidthIsTheSmallestWhoseSquareHoldsTheValues) {
    // One texel holds two values, rounded up: 5 values need 3 texels.
    const std::size_t texels = (valueCount() + 1) / 2;
    const int w = fontTextureWidth();
    EXPECT_EQ(fontBlobSize, static_cast<std::size_t>(w) * w * 4);
    EXPECT_GE(static_cast<std::size_t>(w) * w, texels);
    // One step narrower must be too small. For 10 texels the width is 4, as 16 holds them and 9
    // does not.
    EXPECT_LT(static_cast<std::size_t>(w - 1) * (w - 1), texels);

    // The upload needs a current GL context, and the capture has to begin before it prints.
    harness::openContext();
    testing::internal::CaptureStdout();
    uploadFontTexture();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "font texture width is: " + std::to_string(w) + "\n");
}

TEST(FontGenerator, RegeneratesTheCommittedBlobByteForByte) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string generator = std::string(DRIFT_BINARY_DIR) + "/tools/fontgen/fontgen";
    // A missing font or generator skips the test instead of failing it, as neither is needed to
    // run the show.
    if (!std::filesystem::exists(font)) GTEST_SKIP() << font << " is not installed (Debian fonts-dejavu-core)";
    if (!std::filesystem::exists(generator)) GTEST_SKIP() << "the generator was not built (FreeType missing)";
    const std::string out = std::string(DRIFT_BINARY_DIR) + "/regenerated-font.bin";
    // The quotes keep paths with spaces whole. Any exit status but 0 ends the test before the
    // output is read.
    ASSERT_EQ(std::system(("'" + generator + "' '" + font + "' '" + out + "' > /dev/null").c_str()), 0);
    const std::vector<char> regenerated = fileBytes(out);
    const std::vector<char> committed = fileBytes(std::string(DRIFT_SOURCE_DIR) + "/assets/font/drift-font.bin");
    // Links three copies: the fresh output equals the committed file, and that file equals the
    // bytes embedded in the program. A stale embedded copy therefore fails even when the generator
    // agrees with the file.
    EXPECT_EQ(regenerated, committed);
    EXPECT_EQ(committed.size(), fontBlobSize);
    EXPECT_TRUE(std::equal(committed.begin(), committed.end(), reinterpret_cast<const char*>(fontBlob)));
}

}  // namespace

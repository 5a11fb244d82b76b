// The picture program's font functions on the real font texture: reading values, finding glyphs,
// the outline and point distances, and the x range the text cards cull with.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "font_outline.h"
#include "glsl_harness.h"

namespace {

using fontblob::Record;
using fontblob::Vec2;
using harness::Vec4;

// a.w picks the function; glyphsize starts at a marker so that an untouched one shows.
const char* const entry = R"(
const vec2 untouched = vec2(-7., -9.);
vec4 evaluate(vec4 a)
{
    size = 1.54;
    glyphsize = untouched;
    int code = int(a.z);
    if(a.w == 0.) return vec4(rshort(a.x), 0., 0., 0.);
    if(a.w == 1.) return vec4(findglyph(code), findglyphscan(code), 0., 0.);
    if(a.w == 2.) return vec4(dglyph(a.xy, code), glyphsize, dglyphpts(a.xy, code));
    vec2 range = glyphxrange(code);
    return vec4(range, glyphsize);
}
)";
constexpr float opRead = 0, opFind = 1, opDistances = 2, opRange = 3;
constexpr float untouchedX = -7, untouchedY = -9;

class FontFunctions : public testing::Test {
protected:
    static void SetUpTestSuite() {
        program = harness::compile(harness::filesThrough("picture", "font"), entry);
        harness::bindFont(program);
        values = fontblob::values();
        glyphs = fontblob::glyphs(values);
    }
    static std::vector<Vec4> run(const std::vector<Vec4>& inputs) {
        harness::bindFont(program);
        return harness::evaluate(program, inputs);
    }
    // Stored point j of g in picture units, as the program computes it.
    static Vec2 storedPoint(const Record& g, int j) { return fontblob::picture(g, {2L * g.x[j], 2L * g.y[j]}); }

    static unsigned program;
    static std::vector<int> values;
    static std::vector<Record> glyphs;
};
unsigned FontFunctions::program = 0;
std::vector<int> FontFunctions::values;
std::vector<Record> FontFunctions::glyphs;

std::vector<Vec4> distanceInputs(const std::vector<Vec2>& points, int code, float op) {
    std::vector<Vec4> inputs;
    for (const Vec2& p : points) inputs.push_back({float(p[0]), float(p[1]), float(code), op});
    return inputs;
}

// Random points around the glyph's box, reaching a little beyond it.
std::vector<Vec2> pointsAround(const Record& g, int count, unsigned seed) {
    std::mt19937 random(seed);
    const Vec2 lo = fontblob::picture(g, {0, 0}), hi = fontblob::picture(g, {2L * g.maxX(), 2L * g.maxY()});
    std::uniform_real_distribution<double> x(lo[0] - 0.01, hi[0] + 0.01), y(lo[1] - 0.01, hi[1] + 0.01);
    std::vector<Vec2> points;
    for (int i = 0; i < count; ++i) points.push_back({x(random), y(random)});
    return points;
}

TEST_F(FontFunctions, RshortReadsEveryValueOfTheBlob) {
    // Even and odd indices, the first value of every texel row and the last value all among them.
    std::vector<Vec4> inputs;
    for (std::size_t k = 0; k < values.size(); ++k) inputs.push_back({float(k), 0, 0, opRead});
    const std::vector<Vec4> read = run(inputs);
    ASSERT_EQ(read.size(), values.size());
    int wrong = 0;
    for (std::size_t k = 0; k < values.size(); ++k)
        if (read[k][0] != float(values[k]) && ++wrong <= 10) ADD_FAILURE() << "rshort(" << k << ") = " << read[k][0] << ", stored " << values[k];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(read[0][0], 95);
    EXPECT_EQ(read[1][0], 32);
    EXPECT_EQ(read[2][0], 191);
}

TEST_F(FontFunctions, GlyphsAreFoundByPlaceAsByScanAndMissingCodesGiveMinusOne) {
    std::vector<Vec4> inputs;
    for (int code = -2; code < 300; ++code) inputs.push_back({0, 0, float(code), opFind});
    const std::vector<Vec4> found = run(inputs);
    for (int code = -2; code < 300; ++code) {
        const Vec4& f = found[code + 2];
        const float expected = code >= 32 && code <= 126 ? float(values[2 + 2 * (code - 32)]) : -1.0f;
        EXPECT_EQ(f[0], expected) << "code " << code;
        EXPECT_EQ(f[1], expected) << "code " << code << " by scan";
    }
}

TEST_F(FontFunctions, OutlinePassesThroughEveryOnCurvePointAndDotsCentreOnEveryPoint) {
    for (const Record& g : glyphs) {
        std::vector<Vec2> points;
        for (int j = 0; j < g.n; ++j) points.push_back(storedPoint(g, j));
        const std::vector<Vec4> out = run(distanceInputs(points, g.code, opDistances));
        for (int j = 0; j < g.n; ++j) {
            if (g.onCurve[j]) {
                EXPECT_NEAR(out[j][0], 0.0, 2e-7) << "code " << g.code << " point " << j;
            }
            EXPECT_NEAR(out[j][3], -0.002, 2e-7) << "code " << g.code << " point " << j;
        }
    }
}

TEST_F(FontFunctions, GlyphSizeIsTheExtentOfTheStoredPoints) {
    std::vector<Vec4> inputs;
    for (const Record& g : glyphs) inputs.push_back({0.3f, 0.2f, float(g.code), opDistances});
    const std::vector<Vec4> out = run(inputs);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Record& g = glyphs[i];
        if (g.code == ' ') continue;
        EXPECT_NEAR(out[i][1], g.maxX() * fontblob::cardSize / fontblob::unitsPerScale, 1e-6) << "code " << g.code;
        EXPECT_NEAR(out[i][2], g.maxY() * fontblob::cardSize / fontblob::unitsPerScale, 1e-6) << "code " << g.code;
    }
}

TEST_F(FontFunctions, SpaceMissingCodesAndFarPoints) {
    const std::vector<Vec4> out = run({{0.01f, 0.02f, 32, opDistances},
                                       {0.01f, 0.02f, 200, opDistances},
                                       {3.0f, 2.0f, 'g', opDistances},
                                       {-1.2f, 0.0f, 'W', opDistances},
                                       {0.05f, -1.1f, '@', opDistances}});
    // The space: no outline, no points, and a glyph size of size x (0.02, 1).
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_FLOAT_EQ(out[0][1], 0.0308f);
    EXPECT_FLOAT_EQ(out[0][2], 1.54f);
    EXPECT_EQ(out[0][3], 1.0f);
    // A code outside the table leaves glyphsize as it was.
    EXPECT_EQ(out[1], (Vec4{1.0f, untouchedX, untouchedY, 1.0f}));
    // More than 1 from every piece's box: exactly 1.
    for (int i : {2, 3, 4}) EXPECT_EQ(out[i][0], 1.0f) << "case " << i;
}

TEST_F(FontFunctions, OutlineDistanceMatchesABruteForceDistanceToTheSameOutline) {
    // Glyphs with curves, implied midpoints and several contours. The closed-form root of the
    // Bezier distance loses digits to cancellation in single precision near some pieces (up to
    // about 3e-5 seen, 0.03 pixels); a misread piece would be off by far more than the tolerance.
    constexpr double tolerance = 1e-4;
    for (int code : {'S', 'a', 'g', 'e', '&', '@', 'O', '3'}) {
        const Record& g = fontblob::glyph(glyphs, code);
        const std::vector<Vec2> points = pointsAround(g, 400, static_cast<unsigned>(code));
        const std::vector<Vec4> out = run(distanceInputs(points, code, opDistances));
        int wrong = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double expected = fontblob::outlineDistance(g, points[i]);
            if (std::abs(out[i][0] - expected) > tolerance && ++wrong <= 5)
                ADD_FAILURE() << "code " << char(code) << " at (" << points[i][0] << ", " << points[i][1] << "): " << out[i][0]
                              << ", brute force " << expected;
        }
        EXPECT_EQ(wrong, 0) << "code " << char(code);
    }
}

TEST_F(FontFunctions, XRangeSpansTheStoredPointsAndSetsTheSameWidthAsTheOutlineWalk) {
    std::vector<Vec4> inputs;
    for (const Record& g : glyphs) inputs.push_back({0.3f, 0.2f, float(g.code), opDistances});
    for (const Record& g : glyphs) inputs.push_back({0, 0, float(g.code), opRange});
    inputs.push_back({0, 0, 200, opRange});
    const std::vector<Vec4> out = run(inputs);
    const std::size_t count = glyphs.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Record& g = glyphs[i];
        const Vec4& range = out[count + i];
        EXPECT_EQ(range[2], out[i][1]) << "code " << g.code << ": glyphsize.x differs from dglyph's";
        if (g.code == ' ') continue;
        EXPECT_NEAR(range[0], g.dx() * fontblob::cardSize / fontblob::unitsPerScale, 1e-6) << "code " << g.code;
        EXPECT_NEAR(range[1], (g.dx() + g.maxX()) * fontblob::cardSize / fontblob::unitsPerScale, 1e-6) << "code " << g.code;
    }
    const Vec4& missing = out[2 * count];
    EXPECT_GT(missing[0], missing[1]) << "a missing code has an empty range";
    EXPECT_EQ(missing[2], untouchedX);
}

}  // namespace

// The picture program's toolkit, evaluated on the GPU: hashes and noise, cellular noise, the
// rotation, the 2-D distances, composition, the Bezier distance, the extrusion, fade and palette.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "glsl_harness.h"

namespace {

using harness::Vec4;
constexpr double pi = 3.14159265358979323846;

// The entry text must define evaluate(vec4), which is run once per input. The program functions
// below keep the returned handle in a function-local static, so compilation happens on first use
// and the tests that follow share the program, including the uniforms set on it.
unsigned toolkit(const std::string& entry) {
    return harness::compile(harness::filesThrough("picture", "toolkit"), entry);
}

// One evaluation per input; the results' first components.
std::vector<float> firsts(unsigned program, const std::vector<Vec4>& inputs) {
    // The entries that return one number spread it with vec4(x), so the first component carries
    // the whole result.
    std::vector<float> out;
    for (const Vec4& r : harness::evaluate(program, inputs)) out.push_back(r[0]);
    return out;
}

// The fixed seed gives the same points on each run, so a failure can be repeated. The fourth
// component is left at 0 because it usually selects a mode in the entry; callers that need another
// mode overwrite it.
std::vector<Vec4> randomPoints(int count, float lo, float hi, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<Vec4> points;
    for (int i = 0; i < count; ++i) points.push_back({u(gen), u(gen), u(gen), 0.0f});
    return points;
}

// ---------------------------------------------------------------- hashes and value noise

// a.w selects: 0 the four scalar hashes and noises of a.xyz, 1 rand3 of a.xyz,
// 2 the per-axis hashes rand(a.xx), rand(a.yy), rand(a.zz).
unsigned noiseProgram() {
    static const unsigned program = toolkit(R"(
vec4 evaluate(vec4 a)
{
    if(a.w == 1.) return vec4(rand3(a.xyz), 0.);
    if(a.w == 2.) return vec4(rand(a.xx), rand(a.yy), rand(a.zz), 0.);
    return vec4(rand(a.xy), rand(a.xyz), valuenoise(a.xy), valuenoise(a.xyz));
}
)");
    return program;
}

// The order follows the vec4 returned in mode 0, which scalarsAt unpacks by position, so the two
// must change together.
struct Scalars {
    float rand2, rand3d, noise2, noise3;
};

// The points must carry w = 0, since 1 and 2 select the other hashes and the four numbers would
// then mean something else.
std::vector<Scalars> scalarsAt(const std::vector<Vec4>& points) {
    std::vector<Scalars> out;
    for (const Vec4& r : harness::evaluate(noiseProgram(), points)) out.push_back({r[0], r[1], r[2], r[3]});
    return out;
}

TEST(Hashes, OneOneHashesToZeroAndItsNoiseIsMinusOne) {
    // At a whole-number point the noise is the corner value -1 + 2 * rand, so a hash of 0 must
    // appear as a noise of -1.
    const Scalars s = scalarsAt({{1, 1, 1, 0}})[0];
    EXPECT_EQ(s.rand2, 0.0f);
    EXPECT_EQ(s.rand3d, 0.0f);
    EXPECT_EQ(s.noise2, -1.0f);
    EXPECT_EQ(s.noise3, -1.0f);
}

TEST(Hashes, HashesAndNoisesStayInTheirHalfOpenRanges) {
    // The upper bounds are strict: a hash of exactly 1 would break the half-open range, and so
    // would a noise of exactly 1.
    for (const Scalars& s : scalarsAt(randomPoints(4000, -300.0f, 300.0f, 1))) {
        EXPECT_GE(s.rand2, 0.0f);
        EXPECT_LT(s.rand2, 1.0f);
        EXPECT_GE(s.rand3d, 0.0f);
        EXPECT_LT(s.rand3d, 1.0f);
        EXPECT_GE(s.noise2, -1.0f);
        EXPECT_LT(s.noise2, 1.0f);
        EXPECT_GE(s.noise3, -1.0f);
        EXPECT_LT(s.noise3, 1.0f);
    }
}

TEST(Hashes, Rand3HashesEachAxisOnItsOwn) {
    std::vector<Vec4> points = randomPoints(200, -50.0f, 50.0f, 2);
    // Coordinates are floored to cell corners, and w = 1 selects rand3. The copy made next differs
    // only in w = 2, which hashes one axis at a time, so both calls see identical coordinates and
    // the results can be compared for equality.
    for (Vec4& p : points) p = {std::floor(p[0]), std::floor(p[1]), std::floor(p[2]), 1.0f};
    std::vector<Vec4> perAxis = points;
    for (Vec4& p : perAxis) p[3] = 2.0f;
    const auto jitter = harness::evaluate(noiseProgram(), points);
    const auto expected = harness::evaluate(noiseProgram(), perAxis);
    for (std::size_t i = 0; i < points.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(jitter[i][k], expected[i][k]) << "point " << i << " axis " << k;
}

// Corner value v(k) = -1 + 2 rand(k) as the noises see it, from the same program.
struct Corners {
    std::array<float, 4> plane;  // (0,0) (1,0) (0,1) (1,1) from the cell's lower corner
    std::array<float, 8> space;  // k = x + 2y + 4z
};

// The bits of k are the x, y and z offsets, so k = 5 is the corner (1, 0, 1). The first four
// corners have z offset 0 and also supply the plane's values, because the two-dimensional hash
// reads only x and y.
Corners cornersOf(float x, float y, float z) {
    std::vector<Vec4> points;
    for (int k = 0; k < 8; ++k) points.push_back({x + (k & 1), y + ((k >> 1) & 1), z + ((k >> 2) & 1), 0});
    const auto s = scalarsAt(points);
    Corners corners;
    for (int k = 0; k < 4; ++k) corners.plane[k] = -1.0f + 2.0f * s[k].rand2;
    for (int k = 0; k < 8; ++k) corners.space[k] = -1.0f + 2.0f * s[k].rand3d;
    return corners;
}

TEST(ValueNoise, IntegerPointsGiveTheirCornerValue) {
    for (const auto& cell : std::vector<std::array<float, 3>>{{0, 0, 0}, {-3, 7, 2}, {12, -5, -9}, {101, 44, 3}}) {
        const Corners corners = cornersOf(cell[0], cell[1], cell[2]);
        const Scalars s = scalarsAt({{cell[0], cell[1], cell[2], 0}})[0];
        // On a whole-number point the weights of the other corners are 0, so the noise must equal
        // the lower corner's value exactly.
        EXPECT_EQ(s.noise2, corners.plane[0]);
        EXPECT_EQ(s.noise3, corners.space[0]);
    }
}

// The plane noise weighs linearly, the space noise through smoothstep: a quarter of the way along x
// they weigh the far corner by 0.25 and by 0.15625; at the cell centre both give the corner mean.
TEST(ValueNoise, PlaneWeighsLinearlySpaceSmoothly) {
    struct Case {
        float fx, fy, fz;
    };
    for (const auto& cell : std::vector<std::array<float, 3>>{{0, 0, 0}, {-3, 7, 2}, {12, -5, -9}}) {
        const Corners v = cornersOf(cell[0], cell[1], cell[2]);
        // The first case moves along x alone, the second sits at the cell's centre, and the third
        // uses two different fractions, which would reveal swapped axes.
        for (const Case& f : {Case{0.25f, 0.0f, 0.0f}, Case{0.5f, 0.5f, 0.5f}, Case{0.75f, 0.25f, 0.0f}}) {
            const Scalars s = scalarsAt({{cell[0] + f.fx, cell[1] + f.fy, cell[2] + f.fz, 0}})[0];
            auto bilinear = [](const float* w, double gx, double gy) {
                return (1 - gy) * ((1 - gx) * w[0] + gx * w[1]) + gy * ((1 - gx) * w[2] + gx * w[3]);
            };
            auto smooth = [](double t) { return t * t * (3 - 2 * t); };
            const double gz = smooth(f.fz);
            const double plane = bilinear(v.plane.data(), f.fx, f.fy);
            // The pointer offset of 4 picks the face at z + 1, since bit 2 of the corner index is
            // the z offset. Each face is blended in x and y with smoothed weights, then the two
            // faces are blended by gz.
            const double space = (1 - gz) * bilinear(v.space.data(), smooth(f.fx), smooth(f.fy)) +
                                 gz * bilinear(v.space.data() + 4, smooth(f.fx), smooth(f.fy));
            EXPECT_NEAR(s.noise2, plane, 2e-6) << f.fx << " " << f.fy;
            EXPECT_NEAR(s.noise3, space, 2e-6) << f.fx << " " << f.fy << " " << f.fz;
        }
    }
}

unsigned fractalProgram() {
    // The second component gives plain value noise at one chosen frequency. The test can therefore
    // assemble the expected sum from the shader's own octaves, leaving only the summation under
    // test.
    static const unsigned program = toolkit(R"(
uniform vec2 at;
vec4 evaluate(vec4 a)
{
    return vec4(mfvaluenoise(at, a.x, a.y, a.z), valuenoise(a.w * at), 0., 0.);
}
)");
    return program;
}

TEST(ValueNoise, FractalSumsOctavesWhileTheFrequencyIsBelowTheLimit) {
    struct Case {
        float f0, f1;
        int octaves;
    };
    const float phi = 0.55f;
    const std::array<float, 2> at = {0.3137f, -0.7243f};
    // The uniform keeps its value for the evaluations that follow, so the single octaves and the
    // sum are taken at the same position.
    harness::setUniform(fractalProgram(), "at", at[0], at[1]);
    // The frequency doubles from f0 while it is strictly below f1. From 2, a limit of 40 admits 2,
    // 4, 8, 16 and 32, so five octaves; a limit of 32 excludes the last and 33 admits it again.
    // With f0 equal to or above f1 nothing is summed.
    for (const Case& k : {Case{2, 40, 5}, Case{2, 10, 3}, Case{2, 32, 4}, Case{2, 33, 5}, Case{3, 3, 0},
                          Case{5, 2, 0}, Case{1, 1.5f, 1}}) {
        std::vector<Vec4> octaves;
        for (int o = 0; o < 8; ++o) octaves.push_back({0, 0, 0, k.f0 * float(1 << o)});
        const auto single = harness::evaluate(fractalProgram(), octaves);
        // The first octave weighs 1.2 and each later one phi times the one before: 1.2, 0.66,
        // 0.363 and so on.
        double expected = 0.0, amplitude = 1.2;
        for (int o = 0; o < k.octaves; ++o, amplitude *= phi) expected += amplitude * single[o][1];
        const float sum = harness::evaluate(fractalProgram(), {{k.f0, k.f1, phi, 1}})[0][0];
        if (k.octaves == 0) {
            EXPECT_EQ(sum, 0.0f) << k.f0 << ".." << k.f1;
        } else {
            EXPECT_NEAR(sum, expected, 1e-5) << k.f0 << ".." << k.f1;
        }
    }
}

// ---------------------------------------------------------------- cellular noise

unsigned cellProgram() {
    // The first component is the border distance and the next ones are the coordinates of the
    // feature point, two in the plane and three in space. The plane result is padded with 0 to
    // fill the vec4.
    static const unsigned program = toolkit(R"(
vec4 evaluate(vec4 a)
{
    return a.w == 3. ? vor(a.xyz) : vec4(vor(a.xy), 0.);
}
)");
    return program;
}

// The points are taken by value, so setting w here leaves the caller's list unchanged and the same
// points can be used for both dimensions.
std::vector<Vec4> cells(std::vector<Vec4> points, float dimension) {
    for (Vec4& p : points) p[3] = dimension;
    return harness::evaluate(cellProgram(), points);
}

TEST(CellNoise, BordersStayWithinTheirStartValues) {
    const auto points = randomPoints(3000, -40.0f, 40.0f, 3);
    for (const Vec4& v : cells(points, 2)) {
        EXPECT_GE(v[0], 0.0f);
        EXPECT_LE(v[0], 1.0f);
    }
    for (const Vec4& v : cells(points, 3)) {
        EXPECT_GE(v[0], 0.0f);
        EXPECT_LE(v[0], 10.0f);
    }
}

TEST(CellNoise, FeaturePointLiesInACellNextToThePoint) {
    const auto points = randomPoints(1000, -40.0f, 40.0f, 4);
    for (int dimension : {2, 3}) {
        const auto v = cells(points, float(dimension));
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int k = 0; k < dimension; ++k) {
                // The feature point may lie in the point's own cell or a neighbouring one, at an
                // offset below 1 from that cell's corner. For a coordinate of 3.4 it therefore
                // lies in [2, 5), which is why the upper bound is floor + 2 and strict.
                EXPECT_GE(v[i][1 + k], std::floor(points[i][k]) - 1.0f);
                EXPECT_LT(v[i][1 + k], std::floor(points[i][k]) + 2.0f);
            }
    }
}

// The plane border is the exact distance to the nearest bisector: a step shorter than it keeps the
// cell, and where two neighbouring samples lie in different cells their borders add up to no more
// than the step between them.
TEST(CellNoise, PlaneBorderIsTheDistanceToTheCellWall) {
    const auto points = randomPoints(300, -20.0f, 20.0f, 5);
    const auto v = cells(points, 2);
    std::vector<Vec4> moved;
    for (std::size_t i = 0; i < points.size(); ++i)
        for (int d = 0; d < 8; ++d) {
            // Eight directions are tried at 97 percent of the reported distance. If the border
            // were too large, some of these steps could cross a wall; the remaining 3 percent
            // leaves room for rounding.
            const float r = 0.97f * v[i][0], a = float(d) * float(pi) / 4.0f;
            moved.push_back({points[i][0] + r * std::cos(a), points[i][1] + r * std::sin(a), 0, 0});
        }
    const auto w = cells(moved, 2);
    for (std::size_t i = 0; i < moved.size(); ++i) {
        // Index i / 8 leads back to the point the step started from. The feature point is computed
        // from its cell and not from the sample, so an unchanged cell gives identical coordinates
        // and equality can be asked for.
        EXPECT_EQ(w[i][1], v[i / 8][1]) << "point " << i / 8;
        EXPECT_EQ(w[i][2], v[i / 8][2]) << "point " << i / 8;
    }

    const float step = 0.01f;
    std::vector<Vec4> line;
    // Samples on a slanted line cross many walls. The step between neighbours is 0.01 * hypot(1,
    // 0.37), about 0.0107.
    for (int i = 0; i < 2000; ++i) line.push_back({-7.3f + step * i, 2.9f + 0.37f * step * i, 0, 0});
    const auto l = cells(line, 2);
    int changes = 0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        // Pairs in the same cell say nothing about a wall and are skipped. For the others, a wall
        // crosses the segment between the samples, so neither border can exceed its sample's share
        // of that segment. This catches borders that are too large near a wall.
        if (l[i][1] == l[i - 1][1] && l[i][2] == l[i - 1][2]) continue;
        ++changes;
        EXPECT_LE(l[i][0] + l[i - 1][0], step * std::hypot(1.0f, 0.37f) + 1e-5f) << "sample " << i;
    }
    // Without enough crossings the loop above would have checked next to nothing and still passed.
    EXPECT_GT(changes, 10);
}

// The space border measures to the plane half a unit from the nearest point, so at the feature
// point itself it is exactly one half whatever the neighbours; the plane border there is half the
// distance to the nearest neighbour, which varies.
TEST(CellNoise, SpaceBorderUsesAFixedHalfUnit) {
    const auto points = randomPoints(200, -30.0f, 30.0f, 6);
    std::vector<Vec4> features;
    // The feature points found in the first pass become the inputs of the second, so the noise is
    // measured at the feature points themselves. cells sets w again, so the 0 here is only a
    // placeholder.
    for (const Vec4& v : cells(points, 3)) features.push_back({v[1], v[2], v[3], 0});
    for (const Vec4& v : cells(features, 3)) EXPECT_NEAR(v[0], 0.5f, 1e-5f);

    std::vector<Vec4> planeFeatures;
    for (const Vec4& v : cells(points, 2)) planeFeatures.push_back({v[1], v[2], 0, 0});
    // The extremes start at the opposite ends of the plane border's range of 0 to 1, so the first
    // result replaces both unless it lies on an end itself.
    float lo = 1.0f, hi = 0.0f;
    for (const Vec4& v : cells(planeFeatures, 2)) {
        lo = std::min(lo, v[0]);
        hi = std::max(hi, v[0]);
    }
    EXPECT_LT(lo, 0.4f);
    // A spread above 0.1 shows that the plane border depends on the neighbours; a fixed value, as
    // in space, would give a spread near 0.
    EXPECT_GT(hi - lo, 0.1f);
}

// ---------------------------------------------------------------- rotation

unsigned rotationProgram() {
    // Indexing a GLSL matrix yields a column, so a.w chooses the column and three evaluations are
    // needed for a whole matrix.
    static const unsigned program = toolkit(R"(
vec4 evaluate(vec4 a)
{
    return vec4(rot(a.xyz)[int(a.w)], 0.);
}
)");
    return program;
}

using Mat3 = std::array<std::array<double, 3>, 3>;  // [row][column]

Mat3 product(const Mat3& a, const Mat3& b) {
    // The braces zero the matrix, which the sums below need because they add to it in place.
    Mat3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

TEST(Rotation, IsRxRyRzTurnedTheOtherWay) {
    const auto angles = randomPoints(64, -7.0f, 7.0f, 7);
    std::vector<Vec4> inputs;
    // Three consecutive inputs belong to one set of angles, so column c of set i is found at 3 * i
    // + c.
    for (const Vec4& p : angles)
        for (int column = 0; column < 3; ++column) inputs.push_back({p[0], p[1], p[2], float(column)});
    const auto columns = harness::evaluate(rotationProgram(), inputs);
    for (std::size_t i = 0; i < angles.size(); ++i) {
        const double a = angles[i][0], b = angles[i][1], g = angles[i][2];
        const Mat3 rx = {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
        const Mat3 ry = {{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
        // The signs of the sines are the reverse of those in a counter-clockwise turn, unlike in
        // rx and ry. At g = pi / 2 the x axis goes to (0, -1, 0).
        const Mat3 rz = {{{std::cos(g), std::sin(g), 0}, {-std::sin(g), std::cos(g), 0}, {0, 0, 1}}};
        // Matrix products do not commute, so the order matters: applied to a column vector, rz
        // acts first and rx last.
        const Mat3 m = product(product(rx, ry), rz);
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                EXPECT_NEAR(columns[3 * i + column][row], m[row][column], 2e-6) << "angles " << i;
    }
}

// ---------------------------------------------------------------- composition

// a.w selects: 0 the paint add of (a.x, old colour) under (a.y, new colour), 1 the sample add of
// (a.x, 1) and (a.y, 2), 2 stroke(a.x, a.y).
unsigned compositionProgram() {
    static const unsigned program = toolkit(R"(
vec4 evaluate(vec4 a)
{
    if(a.w == 1.) return vec4(add(vec2(a.x, 1.), vec2(a.y, 2.)), 0., 0.);
    if(a.w == 2.) return vec4(stroke(a.x, a.y));
    return add(vec4(a.x, .2, .4, .9), vec4(a.y, 1., .6, .1));
}
)");
    // The resolution is set again on each call, so a pixel measures 1/1080 in all the composition
    // tests whatever their order.
    harness::setUniform(program, "iResolution", 1920.0f, 1080.0f);
    return program;
}

TEST(Composition, PaintAddTakesItsColourFromTheNewDistanceOnly) {
    struct Case {
        float oldDistance, newDistance;
        Vec4 expected;
    };
    // With the new distance at 0 the ramp is at one half, and the colour is the mean of (0.2, 0.4,
    // 0.9) and (1, 0.6, 0.1).
    const Vec4 average = {0, 0.6f, 0.5f, 0.5f};
    for (const Case& k : {Case{0.5f, -1, {-1, 1, 0.6f, 0.1f}}, Case{-3, -1, {-3, 1, 0.6f, 0.1f}},
                          Case{-0.5f, 1, {-0.5f, 0.2f, 0.4f, 0.9f}}, Case{4, 1, {1, 0.2f, 0.4f, 0.9f}},
                          Case{0.3f, 0, average}, Case{-0.3f, 0, average}}) {
        Vec4 expected = k.expected;
        // The first component is the smaller distance whatever colour wins, so it is recomputed
        // for each case, and the 0 in the average is replaced here. In the case (-3, -1) the old
        // shape is the deeper one, yet the new colour is still expected.
        expected[0] = std::min(k.oldDistance, k.newDistance);
        const Vec4 r = harness::evaluate(compositionProgram(), {{k.oldDistance, k.newDistance, 0, 0}})[0];
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(r[i], expected[i]) << "old " << k.oldDistance << " new " << k.newDistance << " [" << i << "]";
    }
}

TEST(Composition, PaintAddRampsOverThreePixels) {
    const float pixel = 1.0f / 1080.0f;
    // The samples sit at both ends of the ramp and inside it. At 0.75 pixels the position is (0.75
    // + 1.5) / 3 = 0.75, where smoothstep gives 0.84375, so red falls from 1 to 1 - 0.8 * 0.84375
    // = 0.325.
    const auto r = harness::evaluate(compositionProgram(),
                                     {{1, -1.5f * pixel, 0, 0}, {1, 0.75f * pixel, 0, 0}, {1, 1.5f * pixel, 0, 0}});
    EXPECT_FLOAT_EQ(r[0][1], 1.0f);
    EXPECT_NEAR(r[1][1], 1.0f - 0.8f * 0.84375f, 1e-5f) << "smoothstep at three quarters";
    EXPECT_FLOAT_EQ(r[2][1], 0.2f);
}

TEST(Composition, SampleAddKeepsTheNearerAndGivesTiesToTheSecond) {
    struct Case {
        float a, b, material;
    };
    // The materials are 1 for the first sample and 2 for the second. The equal pairs, negative,
    // zero and positive, fix which side a tie goes to.
    for (const Case& k : {Case{0.3f, 0.2f, 2}, Case{0.2f, 0.3f, 1}, Case{0.25f, 0.25f, 2}, Case{-1, -1, 2},
                          Case{0, 0, 2}, Case{-0.5f, 0.5f, 1}}) {
        const Vec4 r = harness::evaluate(compositionProgram(), {{k.a, k.b, 0, 1}})[0];
        EXPECT_EQ(r[0], std::min(k.a, k.b));
        EXPECT_EQ(r[1], k.material) << k.a << " vs " << k.b;
    }
}

TEST(Composition, StrokeIsABandAboutTheZeroSet) {
    // The value is |d| - w: on the line it is -0.01, at the band's edge 0, and at d = -0.03 it is
    // 0.02, the same as on the positive side.
    const auto r = firsts(compositionProgram(), {{0, 0.01f, 0, 2}, {0.01f, 0.01f, 0, 2}, {-0.03f, 0.01f, 0, 2}});
    EXPECT_FLOAT_EQ(r[0], -0.01f);
    EXPECT_FLOAT_EQ(r[1], 0.0f);
    EXPECT_FLOAT_EQ(r[2], 0.02f);
}

// ---------------------------------------------------------------- distances

// a.w selects: 0 logo(a.xy, a.z), 1 lineseg(a.xy, (0.1, 0.2), (0.4, 0.6)),
// 2 dspiral(a.xy, 0.005, 0.0004), 3 circlesegment(a.xy, a.z, -pi/2, pi/2).
unsigned distanceProgram() {
    static const unsigned program = toolkit(R"(
vec4 evaluate(vec4 a)
{
    if(a.w == 1.) return vec4(lineseg(a.xy, vec2(.1, .2), vec2(.4, .6)));
    if(a.w == 2.) return vec4(dspiral(a.xy, .005, .0004));
    if(a.w == 3.) return vec4(circlesegment(a.xy, a.z, -.5 * pi, .5 * pi));
    return vec4(logo(a.xy, a.z));
}
)");
    return program;
}

TEST(Distances, LogoMeetsAtTheOriginAndAtTwiceTheRadius) {
    for (float r : {0.02f, 0.1f, 0.2f}) {
        // The expected values describe a disc of radius r about (r, 0), the right half of a circle
        // of radius r about (-r, 0), and a bar at height r. Positions scale with r, so one set of
        // points serves all three sizes. The last point, (-2r, 0), is nearest to the arc's ends at
        // (-r, r) and (-r, -r), at a distance of sqrt(2) * r.
        const auto d = firsts(distanceProgram(), {{0, 0, r, 0},
                                                  {2 * r, 0, r, 0},
                                                  {r, 0, r, 0},
                                                  {1.5f * r, 0.5f * r, r, 0},
                                                  {-r, r, r, 0},
                                                  {-0.5f * r, 0, r, 0},
                                                  {0, 1.5f * r, r, 0},
                                                  {-2 * r, 0, r, 0}});
        EXPECT_NEAR(d[0], 0.0f, 1e-7f);
        EXPECT_NEAR(d[1], 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(d[2], -r) << "the disc's centre";
        EXPECT_LT(d[3], 0.0f);
        EXPECT_NEAR(d[4], 0.0f, 1e-6f) << "top of the arc";
        EXPECT_NEAR(d[5], 0.5f * r, 1e-6f) << "inside the arc, between it and the bar";
        EXPECT_NEAR(d[6], 0.5f * r, 1e-6f) << "above the bar";
        EXPECT_NEAR(d[7], std::sqrt(2.0f) * r, 1e-6f) << "left of the arc, which is only its right half";
    }
}

TEST(Distances, LineSegmentBeyondItsEndsMeasuresToTheEndPoint) {
    // The segment from (0.1, 0.2) to (0.4, 0.6).
    const auto d = firsts(distanceProgram(), {{-0.2f, -0.2f, 0, 1},
                                              {-0.2f, 0.3f, 0, 1},
                                              {0.7f, 1.0f, 0, 1},
                                              {0.8f, 0.5f, 0, 1},
                                              {0.9f, 0.2f, 0, 1},
                                              {0.25f, 0.4f, 0, 1}});
    EXPECT_NEAR(d[0], 0.5f, 1e-6f) << "straight out behind the start";
    EXPECT_NEAR(d[1], std::hypot(0.3f, 0.1f), 1e-6f) << "off the axis behind the start";
    EXPECT_NEAR(d[2], 0.5f, 1e-6f) << "straight out beyond the end";
    EXPECT_NEAR(d[3], std::hypot(0.4f, 0.1f), 1e-6f) << "off the axis beyond the end";
    EXPECT_NEAR(d[4], 0.64f, 1e-6f) << "foot of the perpendicular inside the segment";
    EXPECT_NEAR(d[5], 0.0f, 1e-6f);
}

TEST(Distances, ArcClampsToItsEnds) {
    // The arc is the right half of a circle of radius 0.2, with ends at (0, 0.2) and (0, -0.2).
    // The point (-0.5, 0) is 0.3 from the full circle, but hypot(0.5, 0.2) from the nearer end, so
    // a missing clamp would show.
    const auto d = firsts(distanceProgram(), {{-0.5f, 0, 0.2f, 3}, {0.3f, 0, 0.2f, 3}, {0, 0.5f, 0.2f, 3}});
    EXPECT_NEAR(d[0], std::hypot(0.5f, 0.2f), 1e-6f);
    EXPECT_NEAR(d[1], 0.1f, 1e-6f);
    EXPECT_NEAR(d[2], 0.3f, 1e-6f);
}

// Along a ray at angle phi the spiral's turns lie at radius a(phi + (2n + 1) pi): the band is
// d times that angle on a turn, and negative halfway to the next turn while the band is narrower
// than the gap.
TEST(Distances, SpiralBandIsPositiveOnATurnAndNegativeBetweenTurns) {
    const double a = 0.005, d = 0.0004;
    std::vector<Vec4> onTurn, between;
    std::vector<double> thetas;
    for (double phi : {-2.5, -0.7, 0.0, 1.1, 3.0})
        for (int n = 0; n < 4; ++n) {
            // For phi = 0 and n = 0 the angle is pi, so the turn has radius 0.0157 and the
            // expected band is 0.0004 * pi, about 0.00126.
            const double theta = phi + (2 * n + 1) * pi;
            onTurn.push_back({float(a * theta * std::cos(phi)), float(a * theta * std::sin(phi)), 0, 2});
            // Turns are 2 * pi * a apart along a ray, so adding pi to the angle lands halfway.
            // There the nearest turn is about 0.0157 away, while the band on the outermost turn
            // involved is only about 0.0125 wide, so the result must be negative.
            between.push_back(
                {float(a * (theta + pi) * std::cos(phi)), float(a * (theta + pi) * std::sin(phi)), 0, 2});
            thetas.push_back(theta);
        }
    const auto on = firsts(distanceProgram(), onTurn), off = firsts(distanceProgram(), between);
    for (std::size_t i = 0; i < thetas.size(); ++i) {
        EXPECT_NEAR(on[i], d * thetas[i], 2e-6) << "on the turn at " << thetas[i];
        EXPECT_LT(off[i], 0.0f) << "between turns at " << thetas[i];
    }
}

// ---------------------------------------------------------------- quadratic Bezier distance

unsigned splineProgram() {
    // The control points are uniforms, so one compiled program serves every curve; useCurve has to
    // set them before an evaluation.
    static const unsigned program = toolkit(R"(
uniform vec2 sp0, sp1, sp2;
vec4 evaluate(vec4 a)
{
    return vec4(spline2(sp0, sp1, sp2, a.xy));
}
)");
    return program;
}

struct Curve {
    std::array<double, 2> p0, p1, p2;
    std::array<double, 2> at(double t) const {
        const double s = 1 - t;
        return {s * s * p0[0] + 2 * s * t * p1[0] + t * t * p2[0], s * s * p0[1] + 2 * s * t * p1[1] + t * t * p2[1]};
    }
    double distance(double x, double y, double t) const {
        const auto b = at(t);
        return std::hypot(x - b[0], y - b[1]);
    }
    // Nearest point by a dense scan followed by a golden-section refinement around the best sample.
    double bruteForce(double x, double y) const {
        const int steps = 4000;
        int best = 0;
        for (int i = 1; i <= steps; ++i)
            if (distance(x, y, double(i) / steps) < distance(x, y, double(best) / steps)) best = i;
        // The bracket reaches one sample to either side of the best one and is cut to [0, 1], so
        // the refinement cannot run off the curve. It assumes a single minimum inside the bracket,
        // which the dense scan is there to provide.
        double lo = std::max(0.0, (best - 1.0) / steps), hi = std::min(1.0, (best + 1.0) / steps);
        const double g = (std::sqrt(5.0) - 1) / 2;
        // Each pass keeps about 0.618 of the bracket, so 60 passes shrink it by a factor of
        // roughly 3e-13.
        for (int i = 0; i < 60; ++i) {
            const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
            if (distance(x, y, m1) < distance(x, y, m2))
                hi = m2;
            else
                lo = m1;
        }
        // The ends are measured separately because the refinement only approaches the edges of its
        // bracket, and the nearest point may be an end of the curve.
        return std::min({distance(x, y, lo), distance(x, y, 0), distance(x, y, 1)});
    }
    // Sign of the depressed cubic's discriminant: positive means one real root.
    bool oneRoot(double x, double y) const {
        const double ex = x - p0[0], ey = y - p0[1];
        const double fx = p2[0] - 2 * p1[0] + p0[0], fy = p2[1] - 2 * p1[1] + p0[1];
        const double gx = p1[0] - p0[0], gy = p1[1] - p0[1];
        // This is 0 when p1 lies midway between p0 and p2, and the divisions below would then
        // fail. A curve added to the list must avoid that; the present ones do.
        const double ff = fx * fx + fy * fy;
        // The curve is p0 + 2gt + ft^2. Setting the derivative of the squared distance to zero and
        // dividing by ff gives t^3 + at^2 + bt + c = 0, whose real roots are the candidates for
        // the nearest point.
        const double a = 3 * (gx * fx + gy * fy) / ff, b = (2 * (gx * gx + gy * gy) - (ex * fx + ey * fy)) / ff,
                     c = -(ex * gx + ey * gy) / ff;
        // Substituting t = s - a / 3 removes the square term and leaves s^3 + ps + q = 0, whose
        // discriminant is tested next.
        const double tau = a / 3, p = b - tau * a, q = -tau * (tau * tau + p) + c;
        return q * q / 4 + p * p * p / 27 > 0;
    }
};

void useCurve(const Curve& k) {
    const unsigned program = splineProgram();
    harness::setUniform(program, "sp0", float(k.p0[0]), float(k.p0[1]));
    harness::setUniform(program, "sp1", float(k.p1[0]), float(k.p1[1]));
    harness::setUniform(program, "sp2", float(k.p2[0]), float(k.p2[1]));
}

const std::vector<Curve> curves = {
    {{0.0, 0.0}, {0.1, 0.2}, {0.2, 0.0}},
    {{-0.3, 0.1}, {0.4, 0.5}, {0.1, -0.2}},
    {{0.02, 0.03}, {0.05, 0.031}, {0.04, 0.06}},
    {{-0.5, -0.5}, {0.6, -0.4}, {0.5, 0.5}},
};

TEST(Spline, FarFromTheControlBoxItReturnsDminExactly) {
    for (const Curve& k : curves) {
        useCurve(k);
        const double right = std::max({k.p0[0], k.p1[0], k.p2[0]}), top = std::max({k.p0[1], k.p1[1], k.p2[1]});
        const double left = std::min({k.p0[0], k.p1[0], k.p2[0]});
        // The curve stays inside the box of its control points, so a point more than 1 from the
        // box is more than 1 from the curve. The second point is below 1 away on each axis but 0.8
        // * sqrt(2), about 1.13, from the corner, so the diagonal counts too.
        const auto d = firsts(splineProgram(), {{float(right + 1.01), float(top), 0, 0},
                                                {float(right + 0.8), float(top + 0.8), 0, 0},
                                                {float(left - 3), float(top + 5), 0, 0}});
        for (float v : d) EXPECT_EQ(v, 1.0f);
    }
}

TEST(Spline, VanishesAtBothEndsAndAtTheMidParameter) {
    for (const Curve& k : curves) {
        useCurve(k);
        const auto mid = k.at(0.5);
        // The ends and the point at t = 0.5 lie on the curve by construction, so no search is
        // needed to know that their distance is 0.
        const auto d = firsts(splineProgram(), {{float(k.p0[0]), float(k.p0[1]), 0, 0},
                                                {float(k.p2[0]), float(k.p2[1]), 0, 0},
                                                {float(mid[0]), float(mid[1]), 0, 0}});
        for (float v : d) EXPECT_NEAR(v, 0.0f, 2e-5f);
    }
}

TEST(Spline, MatchesABruteForceSearchInBothRootCases) {
    std::mt19937 gen(8);
    for (const Curve& k : curves) {
        useCurve(k);
        const double lox = std::min({k.p0[0], k.p1[0], k.p2[0]}), hix = std::max({k.p0[0], k.p1[0], k.p2[0]});
        const double loy = std::min({k.p0[1], k.p1[1], k.p2[1]}), hiy = std::max({k.p0[1], k.p1[1], k.p2[1]});
        // Half of the larger side is added all round, so the points fall both close to the curve
        // and beyond its ends, without reaching the region where the result is cut off at 1.
        const double margin = 0.5 * std::max(hix - lox, hiy - loy);
        std::uniform_real_distribution<double> ux(lox - margin, hix + margin), uy(loy - margin, hiy + margin);
        std::vector<Vec4> points;
        for (int i = 0; i < 1500; ++i) points.push_back({float(ux(gen)), float(uy(gen)), 0, 0});
        const auto d = firsts(splineProgram(), points);
        int one = 0, three = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The coordinates are read back from the floats that were sent, so the search measures
            // from the same point as the shader.
            const double x = points[i][0], y = points[i][1];
            (k.oneRoot(x, y) ? one : three)++;
            EXPECT_NEAR(d[i], k.bruteForce(x, y), 2e-6)
                << "curve from (" << k.p0[0] << ", " << k.p0[1] << "), point (" << x << ", " << y << ")"
                << (k.oneRoot(x, y) ? " one root" : " three roots");
        }
        // Both ways of solving the cubic must have been exercised on each curve, or the comparison
        // would leave one of them unchecked.
        EXPECT_GT(one, 50);
        EXPECT_GT(three, 50);
    }
}

// ---------------------------------------------------------------- extrusion, fade, palette

unsigned extrusionProgram() {
    static const unsigned program = toolkit(R"(
vec4 evaluate(vec4 a)
{
    return vec4(zextrude(a.x, a.y, a.z));
}
)");
    return program;
}

TEST(Extrusion, IsTheUnsignedDepthInsideTheSlab) {
    std::vector<Vec4> inputs = randomPoints(2000, -1.0f, 1.0f, 9);
    // The third component becomes the half-thickness, which must not be negative; this maps it to
    // between 0 and 0.5.
    for (Vec4& in : inputs) in[2] = std::abs(in[2]) * 0.5f;
    const auto d = firsts(extrusionProgram(), inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double z = inputs[i][0], shape = inputs[i][1], h = inputs[i][2];
        // The part outside the shape contributes nothing, so a positive shape distance counts as
        // 0. For z = 0.5, h = 0.2 and shape = -0.4 the result is hypot(0.4, 0.3) = 0.5; with shape
        // = 0.4 it is 0.3.
        const double expected = std::hypot(std::min(shape, 0.0), std::max(std::abs(z) - h, 0.0));
        EXPECT_GE(d[i], 0.0f);
        EXPECT_NEAR(d[i], expected, 2e-6) << "z " << z << " d2d " << shape << " h " << h;
        // Here both parts are clamped to 0, so the result must be exactly 0 and not merely close
        // to it.
        if (shape >= 0 && std::abs(z) <= h) {
            EXPECT_EQ(d[i], 0.0f);
        }
    }
}

// Both modes depend on iTime, which the tests set before each evaluation, since the program keeps
// the value left by the test that ran before.
unsigned timeProgram() {
    static const unsigned program = toolkit(R"(
vec4 evaluate(vec4 a)
{
    return a.w == 1. ? vec4(stdcolor(a.xy), 0.) : vec4(blend(a.x, a.y, a.z));
}
)");
    return program;
}

TEST(Fade, RisesAndFallsAcrossTwiceItsWidth) {
    struct Case {
        float time, weight;
    };
    // For the interval 1 to 5 and width 1 the weight rises over 0 to 2, stays at 1 until 4 and
    // falls over 4 to 6. Time 0.5 is a quarter of the way up, where smoothstep gives 0.15625 and a
    // linear ramp would give 0.25.
    for (const Case& k : {Case{-3, 0}, Case{0, 0}, Case{1, 0.5f}, Case{2, 1}, Case{3, 1}, Case{4, 1}, Case{5, 0.5f},
                          Case{6, 0}, Case{9, 0}, Case{0.5f, 0.15625f}}) {
        harness::setUniform(timeProgram(), "iTime", k.time);
        EXPECT_NEAR(harness::evaluate(timeProgram(), {{1, 5, 1, 0}})[0][0], k.weight, 1e-6f) << "time " << k.time;
    }
    // For 12 to 14 the rise covers 11 to 13 and the fall 13 to 15, so they meet at 13 and the
    // weight must still reach 1 there.
    harness::setUniform(timeProgram(), "iTime", 13.0f);
    EXPECT_NEAR(harness::evaluate(timeProgram(), {{12, 14, 1, 0}})[0][0], 1.0f, 1e-6f) << "peak without plateau";
}

TEST(Palette, CyclesWithTimeRedAndBlueFollowXGreenFollowsY) {
    struct Case {
        float time, x, y;
    };
    // The first case fixes the phase offsets 0, 2 and 4 on their own. The others use different x
    // and y, so a channel that followed the wrong coordinate would show.
    for (const Case& k : {Case{0, 0, 0}, Case{1.3f, 0.2f, -0.7f}, Case{110, 1.7f, 0.4f}}) {
        harness::setUniform(timeProgram(), "iTime", k.time);
        const Vec4 r = harness::evaluate(timeProgram(), {{k.x, k.y, 0, 1}})[0];
        EXPECT_NEAR(r[0], 0.5 + 0.5 * std::cos(double(k.time) + k.x), 2e-5);
        EXPECT_NEAR(r[1], 0.5 + 0.5 * std::cos(double(k.time) + k.y + 2), 2e-5);
        EXPECT_NEAR(r[2], 0.5 + 0.5 * std::cos(double(k.time) + k.x + 4), 2e-5);
    }
}

}  // namespace

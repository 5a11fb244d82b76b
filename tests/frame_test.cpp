// The frame of the picture program: the schedule, the spiral, the logo outro and the post pass,
// rendered headless into a float target at a reduced size.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "glsl_harness.h"

namespace {

using harness::Image;
using harness::Vec4;
using Colour = std::array<double, 3>;

constexpr int width = 480;
constexpr int height = 270;

// ---------------------------------------------------------------- the post pass, recomputed

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double segmentDistance(double x, double y, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double t = std::clamp(((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - x1 - t * dx, y - y1 - t * dy);
}

double logoDistance(double x, double y, double r) {
    const double disc = std::hypot(x - r, y) - r;
    const double bar = segmentDistance(x, y, 0, -r, 0, r);
    const double phi = std::clamp(std::atan2(y, x + r), -M_PI / 2, M_PI / 2);
    const double arc = std::hypot(x + r - r * std::cos(phi), y - r * std::sin(phi));
    return std::min({disc, bar, arc});
}

struct Pixel {
    double u, v;  // the picture coordinate of the pixel's centre
};

Pixel uvOf(int x, int y, int lines) {
    return {(x + 0.5) / lines - 0.5, (y + 0.5) / lines - 0.5};
}

double watermarkDistance(Pixel p) { return std::abs(logoDistance(p.u + 0.45, p.v - 0.45, 0.02)) - 0.005; }

double watermark(Pixel p, int lines) { return 1.0 - smoothstep(-1.5 / lines, 1.5 / lines, watermarkDistance(p)); }

double scanLine(Pixel p, float time) {
    return std::sin(double(1050.0f * float(p.v) + 5.0f * time));
}

// Every pixel of the image against the post pass over a constant scene colour.
void expectPostOver(const Image& image, const Colour& scene, float time, const std::string& what) {
    ASSERT_GT(image.width, 0) << what;
    const std::array<double, 3> tint = {0.0, 0.05, 0.1};
    std::array<double, 3> worst = {0, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Pixel p = uvOf(x, y, image.height);
            const double m = watermark(p, image.height), s = scanLine(p, time);
            for (int k = 0; k < 3; ++k) {
                const double expected = std::clamp(scene[k], 0.0, 1.0) * (1 - m) + m + tint[k] * s;
                worst[k] = std::max(worst[k], std::abs(image.pixel(x, y)[k] - expected));
            }
        }
    for (int k = 0; k < 3; ++k) EXPECT_LT(worst[k], 1e-3) << what << ", channel " << k;
}

// ---------------------------------------------------------------- programs

// The frame with stand-ins for the rows of the other files: each marks itself in red, which the
// tint leaves alone.
const char* const markingRows = R"(
bool mark(float r, bool hit) { col = vec3(r, 0., 0.); return hit; }
#define textcard(uv, k) col = vec3(.05 * float(k), 0., 0.)
bool terrain(vec2 uv) { return mark(.6, true); }
bool pillars(vec2 uv) { return mark(.65, true); }
bool lattice(vec2 uv) { return mark(.7, true); }
bool walls(vec2 uv) { return mark(.75, true); }
)";

// Stand-ins with colours out of range, and a miss that leaves a colour behind.
const char* const extremeRows = R"(
#define textcard(uv, k) col = vec3(-3.)
bool terrain(vec2 uv) { col = vec3(5.); return true; }
bool pillars(vec2 uv) { col = vec3(.3, .4, .5); return false; }
bool lattice(vec2 uv) { col = vec3(-3.); return true; }
bool walls(vec2 uv) { col = vec3(2., -1., .5); return true; }
)";

unsigned stubbedFrame(const char* rows) {
    return harness::compileText(harness::joined(harness::filesThrough("picture", "toolkit")) + rows +
                                harness::readShader("picture/frame.glsl"));
}

unsigned markingProgram() {
    static const unsigned program = stubbedFrame(markingRows);
    return program;
}

unsigned extremeProgram() {
    static const unsigned program = stubbedFrame(extremeRows);
    return program;
}

// The frame with one piece of its text replaced, the other rows standing in as markers; the
// spiral and the outro rows run as in the real program.
unsigned variant(const std::string& from, const std::string& to) {
    std::string text = harness::joined(harness::filesThrough("picture", "toolkit")) + markingRows +
                       harness::readShader("picture/frame.glsl");
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return 0;
    return harness::compileText(text.replace(at, from.size(), to));
}

unsigned unfaded(const std::string& fade) { return variant(fade, "1."); }

Image frameAt(unsigned program, float time, int w = width, int h = height) {
    return harness::renderFrame(program, w, h, {time, 0.45f, 3.0f});
}

// ---------------------------------------------------------------- schedule

TEST(Schedule, BlackRowsArePostOverBlack) {
    for (float time : {-20.0f, -0.5f, 108.0f, 110.0f, 127.0f, 127.99f, 128.0f, 150.0f, 180.0f})
        expectPostOver(frameAt(harness::pictureProgram(), time), {0, 0, 0}, time, "time " + std::to_string(time));
}

TEST(Schedule, EachBoundBelongsToTheNextRow) {
    struct Case {
        float time;
        double marker;
    };
    const Case cases[] = {{-5, 0.05},    {0, 0.05},     {5.999f, 0.05}, {11, 0.10},    {14.99f, 0.10},
                          {15, 0.15},    {18.99f, 0.15}, {19, 0.6},      {49.99f, 0.6}, {50, 0.20},
                          {53.99f, 0.20}, {54, 0.25},    {58, 0.30},     {62, 0.35},    {65.99f, 0.35},
                          {66, 0.65},    {75.99f, 0.65}, {76, 0.7},      {86, 0.75},    {95.99f, 0.75},
                          {96, 0.40},    {100, 0.45},   {104, 0.50},    {107.99f, 0.50}, {108, 0},
                          {127.99f, 0},  {128, 0},      {1000, 0}};
    for (const Case& k : cases)
        expectPostOver(frameAt(markingProgram(), k.time, 96, 54), {k.marker, 0, 0}, k.time,
                       "time " + std::to_string(k.time));
}

TEST(Schedule, MarchedRowsGetThePostPassOnceHitOrMiss) {
    struct Case {
        float time;
        Colour scene;
    };
    for (const Case& k : {Case{30, {5, 5, 5}}, Case{70, {0.3, 0.4, 0.5}}, Case{80, {-3, -3, -3}},
                          Case{90, {2, -1, 0.5}}, Case{3, {-3, -3, -3}}})
        expectPostOver(frameAt(extremeProgram(), k.time), k.scene, k.time, "time " + std::to_string(k.time));
}

// ---------------------------------------------------------------- post pass

struct Range {
    std::array<float, 3> lo = {1e9f, 1e9f, 1e9f}, hi = {-1e9f, -1e9f, -1e9f};
    int saturatedRed = 0;
};

Range rangeOf(const Image& image) {
    Range r;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float* p = image.pixel(x, y);
            for (int k = 0; k < 3; ++k) {
                r.lo[k] = std::min(r.lo[k], p[k]);
                r.hi[k] = std::max(r.hi[k], p[k]);
            }
            r.saturatedRed += p[0] == 1.0f && watermark(uvOf(x, y, image.height), image.height) == 0.0;
        }
    return r;
}

TEST(PostPass, ChannelsStayWithinTheTintsSwing) {
    for (float time : {3.0f, 8.0f, 112.0f, 118.0f, 125.0f, 140.0f}) {
        const Range r = rangeOf(frameAt(harness::pictureProgram(), time));
        EXPECT_GE(r.lo[0], 0.0f) << time;
        EXPECT_LE(r.hi[0], 1.0f) << time;
        EXPECT_GE(r.lo[1], -0.05f - 1e-6f) << time;
        EXPECT_LE(r.hi[1], 1.05f + 1e-6f) << time;
        EXPECT_GE(r.lo[2], -0.1f - 1e-6f) << time;
        EXPECT_LE(r.hi[2], 1.1f + 1e-6f) << time;
        EXPECT_LT(r.lo[2], -0.09f) << time << ": the tint is not clamped";
    }
}

TEST(PostPass, OutroBrightnessIsClampedBeforeTheWatermark) {
    const Range r = rangeOf(frameAt(harness::pictureProgram(), 118.0f));
    EXPECT_GT(r.saturatedRed, 100) << "the palette at 2.5 times strength and the glow saturate";
    EXPECT_LE(r.hi[0], 1.0f);
}

// At 1080 lines the watermark's lines are 10.8 pixels wide; a strip of the left edge holds it.
TEST(PostPass, InsideTheWatermarkLinesTheColourBeforeTheTintIsWhite) {
    constexpr int stripWidth = 128, lines = 1080;
    for (float time : {-1.0f, 8.0f, 118.0f, 130.0f}) {
        const Image image = frameAt(harness::pictureProgram(), time, stripWidth, lines);
        int inside = 0;
        for (int y = lines - 120; y < lines; ++y)
            for (int x = 0; x < stripWidth; ++x) {
                const Pixel p = uvOf(x, y, lines);
                if (watermarkDistance(p) > -2.0 / lines) continue;
                ++inside;
                const float* c = image.pixel(x, y);
                const double s = scanLine(p, time);
                ASSERT_EQ(c[0], 1.0f) << "pixel " << x << ", " << y << " at " << time;
                ASSERT_NEAR(c[1] - 0.05 * s, 1.0, 1e-4);
                ASSERT_NEAR(c[2] - 0.1 * s, 1.0, 1e-4);
            }
        EXPECT_GT(inside, 300) << time;
    }
}

// ---------------------------------------------------------------- spiral and outro

// Red is left alone by the tint: where no watermark lies, a row's red is its scene's red, clamped.
// Where the unfaded scene may have been clamped from above 1 its own value is unknown.
void expectRedScaled(const Image& faded, const Image& full, double weight, bool mayExceedOne, const std::string& what) {
    int lit = 0;
    double worst = 0;
    for (int y = 0; y < full.height; ++y)
        for (int x = 0; x < full.width; ++x) {
            if (watermark(uvOf(x, y, full.height), full.height) > 0.0) continue;
            const float r = full.pixel(x, y)[0];
            if (mayExceedOne && r >= 1.0f) continue;
            lit += r > 0.4f;
            worst = std::max(worst, std::abs(faded.pixel(x, y)[0] - weight * r));
        }
    EXPECT_LT(worst, 1e-5) << what;
    EXPECT_GT(lit, 1000) << what;
}

TEST(Spiral, OpensAtHalfStrength) {
    const unsigned full = unfaded("blend(6., 10., 1.)");
    expectRedScaled(frameAt(harness::pictureProgram(), 6.0f), frameAt(full, 6.0f), 0.5, false, "at 6 s");
    expectRedScaled(frameAt(harness::pictureProgram(), 8.0f), frameAt(full, 8.0f), 1.0, false, "at 8 s");
    expectRedScaled(frameAt(harness::pictureProgram(), 10.0f), frameAt(full, 10.0f), 0.5, false, "at 10 s");
}

// The logo's origin lies at uv = ((0.25, 0) + wobble) / 0.6; its lines are wider than the wobble,
// so that point is always inside the red logo, drawn over the spiral.
TEST(Spiral, LogoLiesOverTheSpiral) {
    for (float time : {7.0f, 8.0f, 9.0f}) {
        const Image image = frameAt(harness::pictureProgram(), time);
        const int x = int(std::lround((0.25 / 0.6 + 0.5) * height - 0.5)), y = height / 2;
        const float* c = image.pixel(x, y);
        const double s = scanLine(uvOf(x, y, height), time);
        EXPECT_NEAR(c[0], 1.0, 1e-5) << time;
        EXPECT_NEAR(c[1] - 0.05 * s, 0.0, 1e-5) << time;
        EXPECT_NEAR(c[2] - 0.1 * s, 0.0, 1e-5) << time;
    }
}

// The band about each turn widens outward until neighbouring bands merge near radius 0.2 (the
// wobble frays that edge out to about 0.3): red lies between the turns inside, and beyond the
// merge there is only the black band.
TEST(Spiral, RedBetweenTurnsBlackWhereTheBandsMerge) {
    const Image image = frameAt(harness::pictureProgram(), 8.0f);
    int innerRed = 0, innerBlack = 0, outer = 0, outerRed = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Pixel p = uvOf(x, y, image.height);
            const double r = std::hypot(p.u, p.v), red = image.pixel(x, y)[0];
            if (r < 0.12) {
                innerRed += red > 0.9;
                innerBlack += red < 0.1;
            } else if (r > 0.33 && r < 0.45 && p.u < -0.1 && watermark(p, image.height) == 0.0) {
                ++outer;
                outerRed += red > 1e-3;
            }
        }
    EXPECT_GT(innerRed, 1000);
    EXPECT_GT(innerBlack, 300);
    EXPECT_GT(outer, 1000);
    EXPECT_EQ(outerRed, 0);
}

// On screen the spiral turns clockwise at 7.5 radians per second: a moment later the picture at w
// is the earlier picture at w turned counter-clockwise. Turned the other way the arms would lie
// 2 a times the angle further out. The wobble, which moves faster than the arms, is held still.
TEST(Spiral, TurnsClockwise) {
    const unsigned still = variant("vec2 vn = .02 * vec2(valuenoise(23.", "vec2 vn = 0. * vec2(valuenoise(23.");
    const float t = 8.0f, dt = 0.2f;
    const Image before = frameAt(still, t), after = frameAt(still, t + dt);
    auto mismatches = [&](double angle) {
        int count = 0;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x) {
                const Pixel p = uvOf(x, y, after.height);
                const double r = std::hypot(p.u, p.v);
                if (r < 0.04 || r > 0.16) continue;
                const double u = std::cos(angle) * p.u - std::sin(angle) * p.v;
                const double v = std::sin(angle) * p.u + std::cos(angle) * p.v;
                const int sx = int(std::floor((u + 0.5) * before.height)), sy = int(std::floor((v + 0.5) * before.height));
                count += std::abs(before.pixel(sx, sy)[0] - after.pixel(x, y)[0]) > 0.5f;
            }
        return count;
    };
    const double turn = 7.5 * dt;
    EXPECT_LT(5 * mismatches(turn), mismatches(-turn));
}

TEST(Outro, FadesInAndOut) {
    const unsigned full = unfaded("blend(111., 126., 1.)");
    expectRedScaled(frameAt(harness::pictureProgram(), 111.0f), frameAt(full, 111.0f), 0.5, true, "at 111 s");
    expectRedScaled(frameAt(harness::pictureProgram(), 118.0f), frameAt(full, 118.0f), 1.0, true, "at 118 s");
    expectRedScaled(frameAt(harness::pictureProgram(), 126.0f), frameAt(full, 126.0f), 0.5, true, "at 126 s");
}

// The outro's functions on their own: main is renamed away so the harness can add its own.
unsigned outroProgram() {
    static const unsigned program = harness::compile(harness::programFiles("picture"), R"(
#undef main
vec4 evaluate(vec4 a)
{
    if(a.w == 1.) return vec4(normal(a.xy), 0., 0.);
    if(a.w == 2.) return thick(a.xy, vec4(a.z, .1, .2, .3), c.xy);
    if(a.w == 3.) return vec4(.003 / abs(a.z + .2 * valuenoise(a.xy - 2. - iTime)) * stdcolor(a.xy + .3 * c.xx), 0.);
    return geometry(a.xy);
}
)",
        "#define main framemain");
    harness::setUniform(program, "iResolution", 1920.0f, 1080.0f);
    harness::setUniform(program, "iTime", 118.0f);
    return program;
}

// The outline is both edges of a logo stroke of half-width 0.06, each edge 0.02 wide.
TEST(Outro, OutlineHasTwoEdgesAroundTheLogoStroke) {
    struct Case {
        float x, y, distance;
    };
    const Case cases[] = {{0.46f, 0, -0.01f},    {0.47f, 0, 0.0f}, {0.4f, 0, 0.05f}, {0.34f, 0, -0.01f},
                          {0.2f, 0.26f, -0.01f}, {0.2f, 0, 0.13f}, {0, 0, 0.05f},   {0.5f, 0, 0.03f}};
    for (const Case& k : cases) {
        const Vec4 g = harness::evaluate(outroProgram(), {{k.x, k.y, 0, 0}})[0];
        EXPECT_NEAR(g[0], k.distance, 1e-6) << k.x << ", " << k.y;
        EXPECT_NEAR(g[1], 2.5 * (0.5 + 0.5 * std::cos(118.0 + 1.7 * k.x)), 1e-4) << k.x << ", " << k.y;
        EXPECT_NEAR(g[2], 2.5 * (0.5 + 0.5 * std::cos(118.0 + 1.7 * k.y + 2)), 1e-4) << k.x << ", " << k.y;
    }
}

TEST(Outro, NormalPointsWhereTheOutlineDistanceGrows) {
    struct Case {
        float x, y, nx, ny;
    };
    const Case cases[] = {{0.5f, 0, 1, 0}, {0.43f, 0, -1, 0}, {0.37f, 0, 1, 0}, {0.2f, 0.5f, 0, 1}, {0.2f, -0.43f, 0, -1}};
    for (const Case& k : cases) {
        const Vec4 n = harness::evaluate(outroProgram(), {{k.x, k.y, 0, 1}})[0];
        EXPECT_NEAR(n[0], k.nx, 2e-3) << k.x << ", " << k.y;
        EXPECT_NEAR(n[1], k.ny, 2e-3) << k.x << ", " << k.y;
        EXPECT_NEAR(std::hypot(n[0], n[1]), 1.0, 1e-5);
    }
}

// With n along an axis every layer is the band stroke(0, 0.01) and the first layer goes beneath
// the record: inside the record its colour stays; outside, the first layer's colour shows, and
// the later layers lie beneath a distance of -0.01 and change nothing.
TEST(Outro, LayersGoBeneathTheRecord) {
    const std::vector<Vec4> points = {{0.13f, -0.21f, 0, 0}, {-0.3f, 0.35f, 0, 0}, {0.7f, 0.05f, 0, 0}};
    for (const Vec4& p : points) {
        const Vec4 inside = harness::evaluate(outroProgram(), {{p[0], p[1], -0.5f, 2}})[0];
        EXPECT_FLOAT_EQ(inside[0], -0.5f);
        EXPECT_FLOAT_EQ(inside[1], 0.1f);
        EXPECT_FLOAT_EQ(inside[2], 0.2f);
        EXPECT_FLOAT_EQ(inside[3], 0.3f);

        const Vec4 outside = harness::evaluate(outroProgram(), {{p[0], p[1], 0.5f, 2}})[0];
        const Vec4 firstLayer = harness::evaluate(outroProgram(), {{p[0], p[1], 0.5f, 3}})[0];
        EXPECT_FLOAT_EQ(outside[0], -0.01f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(outside[1 + k], firstLayer[k], 1e-6) << "channel " << k;
    }
}

}  // namespace

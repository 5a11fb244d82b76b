// The ray-marched scenes: the march, normal and camera steps, the start planes, the shading, and
// small frames of the four rows (terrain, cell pillars, sphere lattice, cell walls).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "glsl_harness.h"

namespace {

using harness::Vec4;

// The program's files up to the toolkit, and the scenes on them without the font and the cards.
std::string toolkitSources() {
    return harness::joined(harness::filesThrough("picture", "toolkit"));
}

std::vector<std::string> sceneFiles() {
    std::vector<std::string> files = harness::filesThrough("picture", "toolkit");
    files.push_back("picture/scenes.glsl");
    return files;
}

std::string sceneSources() {
    return harness::joined(sceneFiles());
}

// ---------------------------------------------------------------------------------------------
// The inline steps, through test entries.

class SceneSteps : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A slab below z = -1 whose distance is capped at 1/4: marching down from the origin takes
        // samples at d = 0, 1/4, 1/2, 3/4 and hits at d = 1. Input: (start d, N, eps).
        march = harness::compile(sceneFiles(), R"(
vec2 slab(vec3 x) { return vec2(min(x.z + 1., .25), 3.); }
vec4 evaluate(vec4 a)
{
    vec3 ro = c.yyy, dir = c.yyz, x = c.xxx;
    vec2 s = c.yy;
    float d = a.x;
    bool hit;
    raymarch(slab, x, ro, d, dir, s, int(a.y), a.z, hit);
    return vec4(x.z, d, s.x, hit ? s.y : -s.y);
})");
        // A ceiling at z = 2 above the slab, marched from the origin with the distance capped at
        // 1/4 as well. Input: (start d, top, direction along z, N).
        marchBelow = harness::compile(sceneFiles(), R"(
vec2 shaft(vec3 x) { return vec2(min(min(x.z + 1., 2. - x.z), .25), 3.); }
vec4 evaluate(vec4 a)
{
    vec3 ro = c.yyy, dir = vec3(0., 0., a.z), x = c.xxx;
    vec2 s = c.yy;
    float d = a.x;
    bool hit;
    raymarchbelow(shaft, x, ro, d, dir, s, int(a.w), 1.e-4, hit, a.y);
    return vec4(x.z, d, s.x, hit ? 1. : 0.);
})");
        // Mode 0: the normal of |x|^2 at x, eps 1/1024. Mode 1: ind after calcnormal of the
        // lattice at x minus ind after the lattice at x + eps (0, 0, 1). Mode 2: ind after
        // calcnormal minus ind after the lattice at x itself.
        normal = harness::compile(sceneFiles(), R"(
vec2 bowl(vec3 x) { return vec2(dot(x, x), 1.); }
vec4 evaluate(vec4 a)
{
    vec3 n;
    if(a.w == 0.)
    {
        calcnormal(bowl, n, 1. / 1024., a.xyz);
        return vec4(n, 0.);
    }
    calcnormal(scene3, n, 5.e-3, a.xyz);
    vec3 left = ind;
    scene3(a.w == 1. ? a.xyz + 5.e-3 * c.yyx : a.xyz);
    return vec4(left - ind, 0.);
})");
        // Mode 0: camera1's ray for uv = a.xy; mode 1: camera2's. Mode 2: the point where the
        // pillars' march starts; mode 3: where the terrain's starts.
        camera = harness::compile(sceneFiles(), R"(
vec4 evaluate(vec4 a)
{
    vec3 ro, r, u, t, dir;
    if(a.w == 1.)
    {
        camerasetup(camera2, ro, r, u, t, a.xy, dir);
        return vec4(dir, ro.z);
    }
    camerasetup(camera1, ro, r, u, t, a.xy, dir);
    if(a.w == 0.) return vec4(dir, ro.z);
    float d = crossing(a.w == 2. ? pillarplane() : 1., ro, dir);
    return vec4(ro + d * dir, d);
})");
        // Mode 0: the highlight exponent. Mode 1: color(rev, ln, material) at a fixed point with a
        // fixed ind; mode 2: the palette colour c1 there. Mode 3: ind after the terrain's distance
        // function, which must leave it alone; mode 4: ind after the pillars'. Mode 5: the light
        // terms of a hit at the ray's origin (xy) and of one a little further along the ray (zw).
        shading = harness::compile(sceneFiles(), R"(
const vec3 at = vec3(.3, -.7, .2);
vec4 evaluate(vec4 a)
{
    ind = vec3(2.5, -1.25, 4.);
    if(a.w == 0.) return vec4(highlight());
    if(a.w == 1.) return vec4(color(a.x, a.y, a.z, at), 0.);
    if(a.w == 2.) return vec4(stdcolor(at.xy + .5 * rand(ind.xy + 17.) + iNBeats), 0.);
    vec3 dir = normalize(vec3(.3, 1., -1.)), n = normalize(vec3(.2, -.1, 1.));
    if(a.w == 5.) return vec4(lightterms(at, n, at, dir, c.yyx * 2.), lightterms(at + 1.e-3 * dir, n, at, dir, c.yyx * 2.));
    if(a.w == 3.) scene(a.xyz); else scene2(a.xyz);
    return vec4(ind, 0.);
})");
    }

    static Vec4 at(unsigned program, Vec4 input) { return harness::evaluate(program, {input}).at(0); }

    static unsigned march, marchBelow, normal, camera, shading;
};

unsigned SceneSteps::march = 0, SceneSteps::marchBelow = 0, SceneSteps::normal = 0, SceneSteps::camera = 0,
         SceneSteps::shading = 0;

struct MarchCase {
    float start, steps, eps;
    bool hit;
    float z, d, distance;
};

TEST_F(SceneSteps, RaymarchStopsAtTheFirstSampleBelowItsThreshold) {
    const std::vector<MarchCase> cases = {
        {0.0f, 300, 1e-4f, true, -1.0f, 1.0f, 0.0f},     // fifth sample; d not advanced by the hit
        {0.0f, 5, 1e-4f, true, -1.0f, 1.0f, 0.0f},       // the hit is the last sample allowed
        {0.0f, 4, 1e-4f, false, -0.75f, 1.0f, 0.25f},    // miss: the 4th sample, d advanced past it
        {0.0f, 1, 1e-4f, false, 0.0f, 0.25f, 0.25f},
        {0.0f, 300, 0.25f, true, -1.0f, 1.0f, 0.0f},     // a distance equal to eps is no hit
        {0.0f, 300, 0.2500001f, true, 0.0f, 0.0f, 0.25f},   // just above it: the first sample hits
        {2.0f, 300, 1e-4f, true, -2.0f, 2.0f, -1.0f},    // starting inside: hit at the first sample
        {2.0f, 1, 1e-4f, true, -2.0f, 2.0f, -1.0f},
    };
    for (const MarchCase& m : cases) {
        const Vec4 r = at(march, {m.start, m.steps, m.eps, 0.0f});
        SCOPED_TRACE(testing::Message() << "start " << m.start << ", N " << m.steps << ", eps " << m.eps);
        EXPECT_EQ(r[3], m.hit ? 3.0f : -3.0f) << "hit flag, and the sample's material";
        EXPECT_EQ(r[0], m.z);
        EXPECT_EQ(r[1], m.d);
        EXPECT_EQ(r[2], m.distance);
    }
}

struct MarchBelowCase {
    float start, top, up, steps;
    bool hit;
    float z, d, distance;
};

TEST_F(SceneSteps, RaymarchBelowEndsAsAMissOnlyAboveTheTopGoingUp) {
    const std::vector<MarchBelowCase> cases = {
        // up from 0 with top 0.6: samples at 0, 1/4, 1/2; the one at 3/4 ends it before its distance
        {0.0f, 0.6f, 1.0f, 300, false, 0.75f, 0.75f, 0.25f},
        {0.0f, 0.75f, 1.0f, 300, false, 1.0f, 1.0f, 0.25f},       // a point at the top itself marches on
        {0.0f, 10.0f, 1.0f, 300, true, 2.0f, 2.0f, 0.0f},         // a top above the ceiling: the ceiling is hit
        {1.0f, 0.5f, 1.0f, 300, false, 1.0f, 1.0f, 0.0f},         // above the top at once: not one sample
        {0.0f, 0.6f, 1.0f, 2, false, 0.25f, 0.5f, 0.25f},         // N ends it first, as raymarch's miss
        {0.0f, -5.0f, -1.0f, 300, true, -1.0f, 1.0f, 0.0f},       // coming down, a point above the top marches on
        {0.0f, -5.0f, 0.0f, 300, false, 0.0f, 0.0f, 0.0f},        // level counts as not coming down
    };
    for (const MarchBelowCase& m : cases) {
        const Vec4 r = at(marchBelow, {m.start, m.top, m.up, m.steps});
        SCOPED_TRACE(testing::Message() << "start " << m.start << ", top " << m.top << ", up " << m.up << ", N "
                                        << m.steps);
        EXPECT_EQ(r[3], m.hit ? 1.0f : 0.0f) << "hit flag";
        EXPECT_EQ(r[0], m.z);
        EXPECT_EQ(r[1], m.d);
        EXPECT_EQ(r[2], m.distance);
    }
}

TEST_F(SceneSteps, CalcnormalTakesOneSidedDifferencesInAxisOrder) {
    const float eps = 1.0f / 1024.0f;
    const std::vector<std::array<float, 3>> points = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, -0.25f}, {-1.0f, 2.0f, 0.125f}};
    for (const auto& p : points) {
        // (x + eps)^2 - x^2 = eps (2x + eps) per axis, exact in floats for these points; a central
        // difference would give 2x, and nothing at the origin.
        std::array<float, 3> expected;
        for (int k = 0; k < 3; ++k) expected[k] = 2.0f * p[k] + eps;
        const float length = std::hypot(expected[0], expected[1], expected[2]);
        const Vec4 n = at(normal, {p[0], p[1], p[2], 0.0f});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], expected[k] / length, 1e-5f) << "axis " << k << " at " << p[0];
    }
}

TEST_F(SceneSteps, CalcnormalLeavesIndFromItsEvaluationAlongZ) {
    const std::vector<Vec4> points = {{0.3f, 1.7f, 0.2f, 0}, {-0.8f, 2.4f, -0.5f, 0}, {1.1f, 0.9f, 0.4f, 0}};
    for (Vec4 p : points) {
        p[3] = 1.0f;
        const Vec4 alongZ = at(normal, p);
        p[3] = 2.0f;
        const Vec4 atPoint = at(normal, p);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(alongZ[k], 0.0f) << "component " << k;
        EXPECT_GT(std::max({std::fabs(atPoint[0]), std::fabs(atPoint[1]), std::fabs(atPoint[2])}), 1e-6f)
            << "the point itself leaves another ind";
    }
}

TEST_F(SceneSteps, CamerasLookDownFromOneUnitUp) {
    const std::vector<std::array<float, 2>> uvs = {{0.0f, 0.0f}, {-0.5f, -0.5f}, {1.2778f, 0.5f}, {0.3f, -0.2f}};
    for (const auto& uv : uvs) {
        const float x = uv[0], y = uv[1];
        const float first = std::hypot(x, 1.0f + y, y - 1.0f), second = std::hypot(x, 1.0f + y, -1.0f);
        const Vec4 one = at(camera, {x, y, 0.0f, 0.0f}), two = at(camera, {x, y, 0.0f, 1.0f});
        SCOPED_TRACE(testing::Message() << "uv (" << x << ", " << y << ")");
        EXPECT_NEAR(one[0], x / first, 1e-6f);
        EXPECT_NEAR(one[1], (1.0f + y) / first, 1e-6f);
        EXPECT_NEAR(one[2], (y - 1.0f) / first, 1e-6f);
        EXPECT_NEAR(two[0], x / second, 1e-6f);
        EXPECT_NEAR(two[1], (1.0f + y) / second, 1e-6f);
        EXPECT_NEAR(two[2], -1.0f / second, 1e-6f);
        EXPECT_EQ(one[3], 1.0f);
        EXPECT_EQ(two[3], 1.0f);
    }
}

TEST_F(SceneSteps, MarchesStartWhereTheRayCrossesTheirPlane) {
    struct Case {
        float scale, pillarPlane;
    };
    const std::vector<Case> cases = {{0.0f, 0.5f}, {0.1f, 0.65f}, {0.2f, 0.8f}, {0.9f, 0.8f}};
    const std::vector<std::array<float, 2>> uvs = {{0.0f, 0.0f}, {-0.5f, 0.5f}, {1.2778f, -0.5f}};
    for (const Case& k : cases) {
        harness::setUniform(camera, "iScale", k.scale);
        for (const auto& uv : uvs) {
            const Vec4 pillars = at(camera, {uv[0], uv[1], 0.0f, 2.0f});
            const Vec4 terrain = at(camera, {uv[0], uv[1], 0.0f, 3.0f});
            EXPECT_NEAR(pillars[2], k.pillarPlane, 1e-6f) << "iScale " << k.scale;
            EXPECT_GT(pillars[3], 0.0f);
            EXPECT_EQ(terrain[3], 0.0f) << "the terrain's march starts at the camera";
        }
    }
}

TEST_F(SceneSteps, AHitAtTheRayOriginIsSeenAlongTheRay) {
    const Vec4 terms = at(shading, {0, 0, 0, 5});
    for (float v : terms) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(terms[0], terms[2], 1e-3f);
    EXPECT_NEAR(terms[1], terms[3], 2e-3f);
}

TEST_F(SceneSteps, HighlightExponentFollowsTheLevel) {
    const std::vector<std::array<float, 2>> cases = {{0.0f, 4.0f}, {0.9f, 1.3f}, {0.5f, 2.5f}, {2.0f, 1.0f}};
    for (const auto& k : cases) {
        harness::setUniform(shading, "iScale", k[0]);
        EXPECT_NEAR(at(shading, {0, 0, 0, 0})[0], k[1], 1e-6f) << "iScale " << k[0];
    }
}

TEST_F(SceneSteps, ColorLightsMaterialOneShowsMaterialTwoBareAndOthersBlack) {
    harness::setUniform(shading, "iScale", 0.0f);
    harness::setUniform(shading, "iTime", 12.0f);
    harness::setUniform(shading, "iNBeats", 5.0f);
    const Vec4 c1 = at(shading, {0, 0, 0, 2});
    struct Case {
        float rev, ln;
        float lobes;  // 0.1 + 0.2 ln + 2 rev^8 + 3 rev^16, the palette's share
        float white;  // rev^4
    };
    const std::vector<Case> lit = {
        {0.0f, 0.0f, 0.1f, 0.0f},
        {0.0f, 2.0f, 0.5f, 0.0f},
        {0.5f, 0.0f, 0.1f + 2.0f / 256.0f + 3.0f / 65536.0f, 1.0f / 16.0f},
        {1.0f, 0.0f, 5.1f, 1.0f},
    };
    for (const Case& k : lit) {
        const Vec4 col = at(shading, {k.rev, k.ln, 1.0f, 1.0f});
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(col[i], std::clamp(0.33f * (k.lobes * c1[i] + k.white), 0.0f, 1.0f), 1e-5f)
                << "rev " << k.rev << ", ln " << k.ln << ", channel " << i;
    }
    for (const float rev : {0.0f, 0.7f}) {
        const Vec4 floor = at(shading, {rev, 3.0f, 2.0f, 1.0f});
        for (int i = 0; i < 3; ++i) EXPECT_EQ(floor[i], c1[i]) << "material 2, channel " << i;
    }
    for (const float material : {0.0f, 3.0f, 1.5f}) {
        const Vec4 none = at(shading, {1.0f, 1.0f, material, 1.0f});
        for (int i = 0; i < 3; ++i) EXPECT_EQ(none[i], 0.0f) << "material " << material << ", channel " << i;
    }
}

TEST_F(SceneSteps, TerrainLeavesIndAloneAndThePillarsSetTheirCell) {
    for (const Vec4& x : std::vector<Vec4>{{0.2f, 0.4f, 0.1f, 0}, {-1.3f, 2.0f, 0.5f, 0}}) {
        Vec4 input = x;
        input[3] = 3.0f;
        const Vec4 terrain = at(shading, input);
        EXPECT_EQ(terrain[0], 2.5f);
        EXPECT_EQ(terrain[1], -1.25f);
        EXPECT_EQ(terrain[2], 4.0f);
        input[3] = 4.0f;
        const Vec4 pillars = at(shading, input);
        EXPECT_EQ(pillars[2], 0.0f);
        EXPECT_NE(pillars[0], 2.5f);
    }
}

// ---------------------------------------------------------------------------------------------
// Small frames of the rows alone: colour in rgb, alpha 1 where the primary ray hit.

constexpr int width = 160;
constexpr int height = 90;

struct RowCase {
    const char* function;
    float time;
};

void PrintTo(const RowCase& row, std::ostream* out) { *out << row.function << " at " << row.time << " s"; }

const std::vector<RowCase> rowCases = {{"terrain", 30.0f}, {"pillars", 70.0f}, {"lattice", 80.0f}, {"walls", 90.0f}};

std::string rowMain(const std::string& function) {
    return "void main() { vec2 uv = gl_FragCoord.xy / iResolution.y - .5; bool hit = " + function +
           "(uv); gl_FragColor = vec4(col, hit ? 1. : 0.); }\n";
}

struct FrameStats {
    int hits = 0, lit = 0, saturated = 0, nonBlackMisses = 0;
    double brightnessSpread = 0.0;  // standard deviation of the hits' brightest channel
};

// Brighter than the ambient term alone (0.033 of the palette) can make a pixel.
constexpr float ambientOnly = 0.05f;

FrameStats statsOf(const harness::Image& image) {
    FrameStats stats;
    double sum = 0.0, squares = 0.0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float* p = image.pixel(x, y);
            const float brightest = std::max({p[0], p[1], p[2]});
            if (p[3] == 0.0f) {
                stats.nonBlackMisses += brightest != 0.0f || std::min({p[0], p[1], p[2]}) != 0.0f;
                continue;
            }
            ++stats.hits;
            stats.lit += brightest > ambientOnly;
            stats.saturated += std::min({p[0], p[1], p[2]}) >= 0.999f;
            sum += brightest;
            squares += brightest * brightest;
        }
    if (stats.hits > 0) stats.brightnessSpread = std::sqrt(squares / stats.hits - (sum / stats.hits) * (sum / stats.hits));
    return stats;
}

int differingPixels(const harness::Image& a, const harness::Image& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        count += !std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 4, b.rgba.begin() + i);
    return count;
}

class Rows : public testing::TestWithParam<RowCase> {
protected:
    static void SetUpTestSuite() {
        for (const RowCase& row : rowCases) programs.push_back(harness::compileText(sceneSources() + rowMain(row.function)));
    }
    unsigned program() const {
        const auto at = std::find_if(rowCases.begin(), rowCases.end(),
                                     [&](const RowCase& r) { return std::string(r.function) == GetParam().function; });
        return programs[static_cast<std::size_t>(at - rowCases.begin())];
    }
    harness::Image frame(float scale, float beats) const {
        return harness::renderFrame(program(), width, height, {GetParam().time, scale, beats});
    }
    static std::vector<unsigned> programs;
};

std::vector<unsigned> Rows::programs;

TEST_P(Rows, ShowLitStructureInSilenceAndAtFullLevel) {
    const int pixels = width * height;
    for (const float scale : {0.0f, 0.9f}) {
        const FrameStats stats = statsOf(frame(scale, 40.0f));
        SCOPED_TRACE(testing::Message() << "iScale " << scale);
        EXPECT_GT(stats.hits, pixels / 2);
        EXPECT_GT(stats.lit, stats.hits / 2) << "most hits are lit beyond the ambient term";
        EXPECT_GT(stats.brightnessSpread, 0.08) << "light and shade, not a flat colour";
        EXPECT_LT(stats.saturated, stats.hits / 10) << "not a white-out";
        EXPECT_EQ(stats.nonBlackMisses, 0) << "a primary miss leaves col black";
    }
}

TEST_P(Rows, ABeatStepChangesThePicture) {
    const harness::Image before = frame(0.3f, 40.0f), after = frame(0.3f, 41.0f);
    EXPECT_GT(differingPixels(before, after), width * height / 2);
}

INSTANTIATE_TEST_SUITE_P(FourRows, Rows, testing::ValuesIn(rowCases),
                         [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.function); });

// The whole picture program: where the primary ray misses, the pixel is the post pass over black
// (no red, the scan-line tint in green and blue); where it hits, the row's picture shows.
TEST(PictureProgram, APrimaryMissIsThePostPassOverBlack) {
    for (const RowCase& row : {rowCases[2], rowCases[3]}) {
        const harness::FrameInputs inputs{row.time, 0.0f, 40.0f};
        const unsigned alone = harness::compileText(sceneSources() + rowMain(row.function));
        const harness::Image hits = harness::renderFrame(alone, width, height, inputs);
        const harness::Image shown = harness::renderFrame(harness::pictureProgram(), width, height, inputs);
        int misses = 0, wrongMisses = 0, hitPixels = 0, hitsShown = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float u = (x + 0.5f) / height - 0.5f, v = (y + 0.5f) / height - 0.5f;
                if (u < -0.38f && v > 0.38f) continue;  // the watermark
                const float tint = std::sin(1050.0f * v + 5.0f * row.time);
                const float* p = shown.pixel(x, y);
                const bool postOverBlack =
                    p[0] == 0.0f && std::fabs(p[1] - 0.05f * tint) < 2e-3f && std::fabs(p[2] - 0.1f * tint) < 2e-3f;
                if (hits.pixel(x, y)[3] == 0.0f) {
                    ++misses;
                    wrongMisses += !postOverBlack;
                } else {
                    ++hitPixels;
                    hitsShown += !postOverBlack;
                }
            }
        SCOPED_TRACE(row.function);
        EXPECT_GT(misses, 50) << "the frame has misses to look at";
        EXPECT_EQ(wrongMisses, 0);
        EXPECT_GT(hitsShown, hitPixels * 9 / 10);
    }
}

// ---------------------------------------------------------------------------------------------
// The marches as they run in the rows.

// Every march, of either kind, counts itself in `marches`; the frame shows the count in red.
std::string countingRow(const std::string& function) {
    std::string scenes = harness::readShader("picture/scenes.glsl");
    for (std::size_t from = scenes.find("#define raymarch"); from != std::string::npos;
         from = scenes.find("#define raymarch", from + 1)) {
        const std::size_t end = scenes.rfind('}', scenes.find('\n', from));
        scenes.insert(end, "marches += 1.; ");
    }
    scenes.insert(scenes.find("#define raymarch"), "float marches = 0.;\n");
    return toolkitSources() + scenes +
           "void main() { " + function + "(gl_FragCoord.xy / iResolution.y - .5); gl_FragColor = vec4(marches); }\n";
}

float mostMarches(const harness::Image& image) {
    float most = 0.0f;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) most = std::max(most, image.rgba[i]);
    return most;
}

TEST(Reflections, TerrainTakesTwoStepsAndThePillarsThree) {
    struct Case {
        const char* function;
        float time, marches;
    };
    for (const Case& k : {Case{"terrain", 30.0f, 3.0f}, Case{"pillars", 70.0f, 4.0f}}) {
        const unsigned program = harness::compileText(countingRow(k.function));
        for (const float scale : {0.0f, 0.9f})
            EXPECT_EQ(mostMarches(harness::renderFrame(program, width, height, {k.time, scale, 40.0f})), k.marches)
                << k.function << " at iScale " << scale << ": the primary march and its reflections";
    }
}

// The terrain's height and hole sums in one pass against the two sums as written out.
std::string twoSumTerrain() {
    std::string scenes = harness::readShader("picture/scenes.glsl");
    const std::size_t head = scenes.find("vec2 terrainsums(vec2 x, float phi)\n{");
    if (head == std::string::npos) return sceneSources();
    const std::size_t from = scenes.find('{', head), to = scenes.find("\n}\n", from) + 2;
    scenes.replace(from, to - from, "{\n    return vec2(mfvaluenoise(x, 2., 40., phi), mfvaluenoise(x, 2., 10., phi));\n}");
    return toolkitSources() + scenes;
}

TEST(TerrainSums, OnePassGivesThePixelsOfTheTwoSums) {
    const std::string twoSums = twoSumTerrain();
    ASSERT_NE(twoSums, sceneSources()) << "the two-sum form replaced the one-pass body";
    const unsigned fast = harness::compileText(sceneSources() + rowMain("terrain"));
    const unsigned plain = harness::compileText(twoSums + rowMain("terrain"));
    struct Inputs {
        float time, scale, beats;
    };
    for (const Inputs& in : {Inputs{19.0f, 0.0f, 0.0f}, Inputs{33.3f, 0.45f, 61.0f}, Inputs{49.9f, 0.9f, 130.0f}}) {
        const harness::Image a = harness::renderFrame(fast, width, height, {in.time, in.scale, in.beats});
        const harness::Image b = harness::renderFrame(plain, width, height, {in.time, in.scale, in.beats});
        EXPECT_EQ(differingPixels(a, b), 0) << "iTime " << in.time << ", iScale " << in.scale;
    }
}

// The terrain with its reflections marched to the end, as if nothing ended them above its top.
std::string fullReflectionTerrain() {
    std::string scenes = harness::readShader("picture/scenes.glsl");
    const std::string early = "raymarchbelow(scene, x, ro, d, dir, s, 300, 5.e-3, hit, top);";
    const std::size_t at = scenes.find(early);
    if (at == std::string::npos) return sceneSources();
    scenes.replace(at, early.size(), "raymarch(scene, x, ro, d, dir, s, 300, 5.e-3, hit);");
    return toolkitSources() + scenes;
}

TEST(TerrainReflections, EndingAboveTheTopChangesNoPixel) {
    const std::string full = fullReflectionTerrain();
    ASSERT_NE(full, sceneSources()) << "the reflections' march was replaced";
    const unsigned early = harness::compileText(sceneSources() + rowMain("terrain"));
    const unsigned marched = harness::compileText(full + rowMain("terrain"));
    struct Inputs {
        float time, scale, beats;
    };
    for (const Inputs& in : {Inputs{19.0f, 0.0f, 0.0f}, Inputs{27.1f, 0.2f, 17.0f}, Inputs{33.3f, 0.45f, 61.0f},
                             Inputs{41.7f, 0.7f, 90.0f}, Inputs{49.9f, 0.9f, 130.0f}}) {
        const harness::Image a = harness::renderFrame(early, width, height, {in.time, in.scale, in.beats});
        const harness::Image b = harness::renderFrame(marched, width, height, {in.time, in.scale, in.beats});
        ASSERT_EQ(a.rgba.size(), b.rgba.size());
        EXPECT_EQ(std::memcmp(a.rgba.data(), b.rgba.data(), a.rgba.size() * sizeof(float)), 0)
            << "iTime " << in.time << ", iScale " << in.scale;
    }
}

}  // namespace

// The drum voices in the real shader: values at note-on and before it, the kick and the snare's
// tone against their formulas, the noise voices' envelopes around the program's own hash noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sound_probe.h"
#include "synth_reference.h"

namespace {

using reference::envads;
using reference::fract;
using reference::smoothstep;

// A voice of (t1, t0, amp) in a.x, a.y and a.z.
std::vector<float> voice(const std::string& name, const std::vector<harness::Vec4>& inputs) {
    // Builds a shader call from the name, such as drumkick(a.x, a.y, int(a.z)), and returns one
    // value for each input, in order.
    return probe::evaluate(probe::voices, name + "(a.x, a.y, int(a.z))", inputs);
}

TEST(Drums, AtNoteOnAndBeforeIt) {
    struct Row {
        const char* name;
        float atnoteon;
    };
    for (const Row& row : {Row{"drumkick", 0}, Row{"drumsnare", 1}, Row{"drumhat", 1}, Row{"drumnoise", 0}}) {
        // The first two inputs lie exactly at note-on, at different absolute times. The next two
        // lie before it, where a voice must already give its note-on value. The last repeats one
        // of those at amp 50.
        const std::vector<float> got = voice(row.name, {{12.4f, 12.4f, 100, 0}, {0, 0, 100, 0}, {3, 3.25f, 100, 0},
                                                        {12.39f, 13.2f, 100, 0}, {3, 3.25f, 50, 0}});
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], i + 1 < got.size() ? row.atnoteon : 0.5f * row.atnoteon) << row.name << " case " << i;
    }
}

// The kick from its formula, with the reference body oscillator.
reference::Value kick(double x, int amp) {
    // The pitch sweep: 200 at note-on, 125 at 0.06 s, and 50 from 0.12 s on.
    const double fk = 50 + 150 * smoothstep(-0.12, 0, -x);
    // Rises over the first 15 ms, holds at 1 until 0.16 s and reaches 0 at 0.24 s.
    const double a = smoothstep(0, 0.015, x) * smoothstep(-0.08, 0, 0.16 - x);
    reference::Value body = reference::addtrisq(x, fk, 3, 1, 0.8, 8, 4, 1);
    const double click = 0.4 * (x <= 0.03 ? 1 : 0) * reference::sinewave(1100 * x * reference::sawwave(800 * x));
    // Starts from 0 because of the first factor, then dies away; at 0.24 s the second factor is
    // about 0.00007.
    const double thump = (1 - std::exp(-1000 * x)) * std::exp(-40 * x) *
                         reference::sinewave((400 - 200 * x) * x * reference::sinewave(fk * x));
    reference::Value result;
    // The amp is a percentage, so 80 scales the sum by 0.8.
    result.value = amp / 100.0 * (a * body.value + thump + click);
    result.tolerance = body.tolerance + 1e-4;
    return result;
}

TEST(Drums, KickFollowsItsSweepClickAndThump) {
    std::vector<harness::Vec4> inputs;
    for (int k = 0; k < 400; ++k) inputs.push_back({10 + 0.001f * k, 10, 80, 0});
    const std::vector<float> got = voice("drumkick", inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Taken from the float the shader received, not from k: near 10, floats lie about a
        // millionth apart, and the reference must use the rounded time.
        const double x = double(inputs[i][0]) - inputs[i][1];
        // Leaves out samples beside a jump, where rounding may put shader and reference on
        // different sides: the end of the click at 0.03 s, and the point where 800 x has just
        // passed a whole number.
        const bool nearclick = std::abs(x - 0.03) < 2e-5 || std::abs(reference::fract(800 * x)) < 1e-3;
        if (nearclick) continue;
        const reference::Value want = kick(x, 80);
        EXPECT_NEAR(got[i], want.value, want.tolerance) << "x " << x;
    }
}

TEST(Drums, KickHasDecayedBy240Milliseconds) {
    std::vector<harness::Vec4> inputs;
    // Covers 0.24 to 0.638 s. The body's envelope is 0 there, and what is left of the thump is
    // below the limit of 0.0001.
    for (int k = 0; k < 200; ++k) inputs.push_back({0.24f + 0.002f * k, 0, 100, 0});
    for (float v : voice("drumkick", inputs)) EXPECT_LT(std::abs(v), 1e-4);
    float loudest = 0;
    // Rewrites just the times, to 0.02 up to about 0.159 s, before the body starts to fade. This
    // shows that the silence above does not come from a voice that is silent throughout.
    for (int k = 0; k < 200; ++k) inputs[k][0] = 0.02f + 0.0007f * k;
    for (float v : voice("drumkick", inputs)) loudest = std::max(loudest, std::abs(v));
    EXPECT_GT(loudest, 1) << "the body sounds with its fundamental at gain 5 before 0.16 s";
}

struct NoisyVoiceCase {
    double x;
    float got, hash;
};

// The voice at a sweep of x from a note-on at 1 s, each with the program's hash noise at that x.
std::vector<NoisyVoiceCase> noisyVoice(const std::string& name, double span) {
    std::vector<harness::Vec4> inputs;
    // Stops one step short of span: for 0.4 the last x is about 0.3987.
    for (int k = 0; k < 300; ++k) inputs.push_back({1 + float(span * k / 300), 1, 100, 0});
    const std::vector<float> got = voice(name, inputs);
    // Subtracts inside the shader to give the hash the same kind of rounded x as the voice. The
    // hash multiplies a sine by 45000, so a tiny difference in x would give another noise value.
    const std::vector<float> hash = probe::evaluate(probe::voices, "drumhash(a.x - min(a.x, a.y))", inputs);
    std::vector<NoisyVoiceCase> cases;
    for (std::size_t i = 0; i < inputs.size(); ++i) cases.push_back({double(inputs[i][0]) - 1, got[i], hash[i]});
    return cases;
}

TEST(Drums, HashNoiseFollowsItsFormulaInUnitRangeAroundAHalf) {
    std::vector<harness::Vec4> inputs;
    for (int k = 0; k < 20000; ++k) inputs.push_back({k / 44100.0f, 0, 0, 0});
    const std::vector<float> hash = probe::evaluate(probe::voices, "drumhash(a.x)", inputs);
    double sum = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_GE(hash[i], 0);
        EXPECT_LT(hash[i], 1);
        sum += hash[i];
        // Over the first 10 ms sin(90 x) is small enough for float to keep the hash to 0.01.
        const double want = fract(std::sin(90.0 * inputs[i][0]) * 45000);
        // The first 441 samples are 10 ms at 44100 per second. Values near 0 or 1 are skipped
        // because a small error can wrap them: 0.999 may come back as 0.001.
        if (i < 441 && want > 0.02 && want < 0.98) {
            EXPECT_NEAR(hash[i], want, 0.01) << "x " << inputs[i][0];
        }
    }
    EXPECT_NEAR(sum / inputs.size(), 0.5, 0.02);
}

TEST(Drums, SnareIsASweptTriangleOverNoise) {
    for (const NoisyVoiceCase& c : noisyVoice("drumsnare", 0.4)) {
        // Falls in two stages: 6000 at note-on, 800 at 10 ms and 350 from 20 ms on.
        const double sweep = 350 + 5200 * smoothstep(-0.01, 0, -c.x) + 450 * smoothstep(-0.02, -0.01, -c.x);
        // Full for the first 20 ms and gone at 0.1 s, after which the noise alone remains.
        const double tone = reference::trianglewave(c.x * sweep) * smoothstep(-0.1, -0.02, -c.x);
        const double noise = c.hash * envads(c.x, 0.05, 0.3, 0.3);
        // The clamp comes before the outer envelope, so the doubled tone is cut off at 1 first and
        // the clipped sum then fades.
        EXPECT_NEAR(c.got, std::clamp(2 * tone + noise, -1.0, 1.0) * envads(c.x, 0, 0.25, 0.3), 1e-3) << "x " << c.x;
    }
}

TEST(Drums, HatAndNoiseBurstScaleTheHashByTheirEnvelopes) {
    for (const NoisyVoiceCase& c : noisyVoice("drumhat", 0.2)) {
        // The hash divides instead of multiplying: as it lies between 0 and 1, the envelope is
        // scaled by 1 down to just above a half, so the hat never drops out while its envelope
        // sounds.
        EXPECT_NEAR(c.got, envads(c.x, 0, 0.12, 0) / (1 + c.hash), 1e-5) << "x " << c.x;
        EXPECT_GE(c.got, 0);
    }
    for (const NoisyVoiceCase& c : noisyVoice("drumnoise", 0.4))
        EXPECT_NEAR(c.got, 0.5 * c.hash * envads(c.x, 0.03, 0.15, 0.15), 1e-5) << "x " << c.x;
}

}  // namespace

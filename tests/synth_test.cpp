// The synthesiser's building blocks, evaluated in the real shader: waveforms, quantisers, pitch,
// envelopes, and the additive oscillators against a double-precision reference over the
// parameters the instruments and the kick give them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound_probe.h"
#include "synth_reference.h"

namespace {

using probe::literal;

struct Expected {
    probe::Case input;
    double value;
};

// The whole table goes through one evaluate call, and results are matched to rows by index. The
// size assertion returns before the loop could index past a short result, though it leaves only
// this helper, not the calling test.
void expectTable(const std::vector<Expected>& table, double tolerance) {
    std::vector<probe::Case> cases;
    for (const Expected& e : table) cases.push_back(e.input);
    const std::vector<float> got = probe::evaluate(probe::synth, cases);
    ASSERT_EQ(got.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_NEAR(got[i], table[i].value, tolerance)
            << table[i].input.expression << " at " << table[i].input.x << ", " << table[i].input.y << ", "
            << table[i].input.z;
}

TEST(Waveforms, EdgeValues) {
    // The phase 100000.25 is exactly representable as a float, so it tests the wrapping and not
    // the rounding of the input. In the pulse rows, width 0.75 puts the step at 0.125: phase 0.25
    // gives sign(0.25) = 1 and phase 0.1 gives sign(-0.05) = -1.
    expectTable({{{"sinewave(a.x)", 0.25f}, 1},
                 {{"sinewave(a.x)", 0.75f}, -1},
                 {{"sinewave(a.x)", -0.25f}, -1},
                 {{"sinewave(a.x)", 100000.25f}, 1},
                 {{"trianglewave(a.x)", 0}, 1},
                 {{"trianglewave(a.x)", 0.5f}, -1},
                 {{"trianglewave(a.x)", 0.25f}, 0},
                 {{"sawwave(a.x)", 0}, -1},
                 {{"sawwave(a.x)", 0.75f}, 0.5},
                 {{"pulsewave(a.x, a.y)", 0.25f, 0}, -1},
                 {{"pulsewave(a.x, a.y)", 0.75f, 0}, 1},
                 {{"pulsewave(a.x, a.y)", 0.5f, 0}, 0},
                 {{"pulsewave(a.x, a.y)", 0.25f, 0.75f}, 1},
                 {{"pulsewave(a.x, a.y)", 0.1f, 0.75f}, -1},
                 {{"detunedsine(a.x, a.y)", 0.25f, 1}, 0.5},
                 {{"detunedsine(a.x, a.y)", 0.25f, 0}, 1}},
                1e-6);
}

TEST(Quantisers, HalvesRoundUpAndFadeLastsAHundredth) {
    // The negative rows separate rounding up from rounding away from zero: -0.375 * 4 + 0.5 is -1,
    // giving -0.25 and not -0.5. The rows with a.z = 1 show that the output scale is independent
    // of the step: 0.09 * 16 = 1.44 rounds to 1 and is returned as 1, not as 1/16.
    expectTable({{{"quantizescale(a.x, a.y, a.z)", 0.03125f, 16, 0.0625f}, 0.0625},
                 {{"quantizescale(a.x, a.y, a.z)", -0.03125f, 16, 0.0625f}, 0},
                 {{"quantizescale(a.x, a.y, a.z)", 0.09f, 16, 1}, 1},
                 {{"quantizescale(a.x, a.y, a.z)", -0.09f, 16, 1}, -1},
                 {{"quantize(a.x, a.y)", 0.375f, 4}, 0.5},
                 {{"quantize(a.x, a.y)", -0.375f, 4}, -0.25},
                 {{"quantize(a.x, a.y)", 0.3f, 4}, 0.25},
                 {{"clip(a.x)", 1.5f}, 1},
                 {{"clip(a.x)", -2}, -1},
                 {{"clip(a.x)", 0.3f}, 0.3f},
                 {{"ramp(a.x)", 0.005f}, 0.5},
                 {{"ramp(a.x)", 0}, 0},
                 {{"ramp(a.x)", -1}, 0},
                 {{"ramp(a.x)", 0.01f}, 1},
                 {{"ramp(a.x)", 3}, 1}},
                1e-7);
}

TEST(Pitch, NotesAndTempo) {
    std::vector<Expected> table = {{{"notefreq(0)"}, 32.703196},
                                   {{"notefreq(45)"}, 440},
                                   {{"notefreq(57)"}, 880},
                                   {{"bpm"}, 77.5},
                                   {{"beatspersec"}, 77.5 / 60},
                                   {{"secperbeat"}, 60 / 77.5}};
    for (int n = 0; n <= 9; ++n) table.push_back({{"altsign(int(a.x))", float(n)}, n % 2 ? -1.0 : 1.0});
    expectTable(table, 1e-4);

    // The notes run from about 33 Hz to about 50 kHz, so this sweep compares ratios: one relative
    // bound then suits both ends, where an absolute one would be too loose at the bottom or too
    // strict at the top.
    std::vector<harness::Vec4> notes;
    for (int n = 0; n <= 127; ++n) notes.push_back({float(n), 0, 0, 0});
    const std::vector<float> freq = probe::evaluate(probe::synth, "notefreq(int(a.x))", notes);
    for (int n = 0; n <= 127; ++n) EXPECT_NEAR(freq[n] / reference::notefreq(n), 1, 2e-6) << "note " << n;
}

// A sweep of one waveform of (phase, width) against its formula, away from its jumps.
void expectWaveform(const std::string& expression, double (*formula)(double, double), double tolerance) {
    // Phases around zero are covered densely, with three widths, and include negative ones. The
    // second loop grows geometrically to about 70000, because the spacing of floats grows with the
    // phase and wrapping then leaves fewer bits of fraction.
    std::vector<harness::Vec4> inputs;
    for (float x = -3.0f; x < 3.0f; x += 0.0137f)
        for (float w : {0.0f, 0.1f, -0.4f}) inputs.push_back({x, w, 0, 0});
    for (float x = 1000.3f; x < 100000.0f; x *= 1.7f) inputs.push_back({x, 0, 0, 0});
    const std::vector<float> got = probe::evaluate(probe::synth, expression, inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The reference gets the float that was sent, widened to double, so rounding in building
        // the sweep does not count as a shader error.
        const double x = inputs[i][0], w = inputs[i][1];
        // Next to a jump a tiny rounding difference changes the result by the full height of the
        // step. The second test finds the pulse's step at this width; the other waveforms merely
        // lose a few samples to it.
        const bool nearjump = std::abs(reference::fract(x)) < 1e-4 || std::abs(2 * reference::fract(x) - 1 + w) < 1e-4;
        if (nearjump) continue;
        EXPECT_NEAR(got[i], formula(x, w), tolerance) << expression << " at " << x << ", " << w;
    }
}

TEST(Waveforms, SweepsMatchTheirFormulasAtEveryPhaseSize) {
    expectWaveform("sinewave(a.x)", [](double x, double) { return reference::sinewave(x); }, 4e-6);
    expectWaveform("trianglewave(a.x)", [](double x, double) { return reference::trianglewave(x); }, 1e-6);
    expectWaveform("sawwave(a.x)", [](double x, double) { return reference::sawwave(x); }, 1e-6);
    // A tolerance of 0 demands equality, which suits a waveform whose values are only -1, 0 and 1.
    expectWaveform("pulsewave(a.x, a.y)", reference::pulsewave, 0);
    expectWaveform("detunedsine(a.x, a.y)", reference::detunedsine, 2e-5);
}

TEST(Envelopes, EnvadsAttacksFromJustBelowZeroAndSustains) {
    // Each row is (a, d, s). The rows with a = 0 put the whole attack into the sliver below zero,
    // and those with s = 0 decay to silence.
    const float sets[][3] = {{1, 5, 0.01f}, {2, 8, 0}, {0.05f, 0.3f, 0.3f}, {0, 0.25f, 0.3f}, {0, 0.12f, 0}, {0.03f, 0.15f, 0.15f}};
    std::vector<Expected> table;
    for (const auto& s : sets) {
        const std::string expression = "envads(a.x, " + literal(s[0]) + ", " + literal(s[1]) + ", " + literal(s[2]) + ")";
        // The samples cover silence before the note, the lead just below zero, points inside the
        // attack and the decay, and both of their ends. For a = 0 the sample at -0.000005 lies
        // halfway up the lead, where the level is 0.5.
        for (float x : {-0.5f, -0.000005f, 0.0f, 0.3f * s[0], s[0], s[0] + 0.4f * s[1], s[0] + s[1], s[0] + s[1] + 0.001f, 20.0f})
            table.push_back({{expression, x}, reference::envads(x, s[0], s[1], s[2])});
        // These two rows state the sustain level directly, so they hold the shader to it without
        // relying on the reference formula.
        table.push_back({{expression, s[0] + s[1]}, s[2]});
        table.push_back({{expression, 50}, s[2]});
    }
    // With no attack time the level has reached 1 at x = 0 while the decay has not begun, so the
    // note starts at full level.
    table.push_back({{"envads(0., 0., .7, .4)"}, 1});
    expectTable(table, 2e-6);
}

TEST(Envelopes, EnvcurveAttackDecayAndRelease) {
    // (len, a, d, s, r) as the instruments pass them.
    const float sets[][5] = {{0.25f, 0.01f, 2, 0.8f, 0}, {0.25f, 0.5f, 0.3f, 1, 0.005f}, {1, 0.1f, 1, 1, 0.5f},
                             {3, 2, 0, 1, 2},          {1.5f, 0.5f, 0, 0.2f, 0},        {4, 1.5f, 2, 0.2f, 0.8f},
                             {1, 0.1f, 0.5f, 0.9f, 0.01f}, {2, 1.5f, 2.5f, 0.2f, 10}, {1, 0.2f, 0.3f, 0.5f, 0}};
    std::vector<Expected> table;
    for (const auto& s : sets) {
        const float len = s[0], a = s[1], d = s[2], sus = s[3], r = s[4];
        const std::string expression = "envcurve(a.x, " + literal(len) + ", " + literal(a) + ", " + literal(d) + ", " +
                                       literal(sus) + ", " + literal(r) + ")";
        // Dividing by 36 while counting to 40 carries the samples about 11 percent past len, so
        // the silence after the note is checked too.
        for (int k = 0; k <= 40; ++k) {
            const float x = len * k / 36.0f;
            table.push_back({{expression, x}, reference::envcurve(x, len, a, d, sus, r)});
        }
        // The samples 1e-4 to either side of a straddle the switch from attack to decay, where a
        // wrong comparison or a jump would show.
        for (float x : {0.5f * a, a - 1e-4f, a, a + 1e-4f, len - 0.5f * r, len})
            table.push_back({{expression, x}, reference::envcurve(x, len, a, d, sus, r)});
        // The peak of 1 is seen only if the release has not begun by the end of the attack and the
        // decay takes time. The row with r = 10 and len = 2 is releasing from the start, and a row
        // with d = 0 drops to the sustain at x = a. Just before a, the eighth power of 1 - 1e-6 is
        // still within the tolerance of 1.
        if (a < len - r && d > 0) {
            table.push_back({{expression, a}, 1});
            table.push_back({{expression, a * (1 - 1e-6f)}, 1});
        }
        // Without a release the note is cut at x = len itself, since the end is exclusive.
        if (r == 0) table.push_back({{expression, len}, 0});
        // Without a decay the sustain holds right after the attack. The row with len = 1.5 and a =
        // 0.5 passes this guard and is sampled at 0.7, where the level is 0.2.
        if (d == 0 && a + 0.2f < len - r) table.push_back({{expression, a + 0.2f}, sus});
    }
    expectTable(table, 1e-4);
}

// Where a 32-bit result lies outside the reference's tolerance, or cannot be compared because the
// case sits on an early-stop threshold.
struct Comparison {
    int compared = 0;
    int marginal = 0;
    void expect(float got, const reference::Value& want, const std::string& what) {
        // A marginal case is counted and not compared: float and double may have summed different
        // numbers of harmonics, so the tolerance says nothing about their difference. Callers must
        // check the count afterwards, or a test could pass with hardly anything compared.
        if (want.marginal) {
            ++marginal;
            return;
        }
        ++compared;
        EXPECT_NEAR(got, want.value, want.tolerance) << what;
    }
};

const float times[] = {0.0013f, 0.0371f, 0.1234f, 0.25f, 0.5371f, 0.9f, 1.7777f, 3.3f};

// An odd-harmonic voice as an instrument or the kick calls it; sc varies over the note.
struct TrisqVoice {
    const char* who;
    int top;
    float mix, ord, res, rw;
    std::vector<float> frequencies, scales;
    // A rate of 1 marks a voice that is not held, and the hold test skips it.
    float rate;  // the hold's steps per second
};

const std::vector<TrisqVoice> trisqVoices = {
    {"instrument 4, voice A", 20, 0.2f, 1.2f, 0.2f, 0.1f, {349.2f, 698.5f, 1396.9f, 2217.5f}, {3, 5.5f, 8}, 2048},
    {"instrument 4, voice B", 10, 0.4f, 1.2f, 0.2f, 0.1f, {698.5f, 1396.9f, 2793.8f, 4434.9f}, {1, 2.5f, 4}, 1024},
    {"instrument 20, voice A", 16, 0.2f, 1.2f, 0.2f, 0.1f, {34.65f, 55, 77.78f}, {8, 18, 28}, 1024},
    {"instrument 20, voice B", 16, 0.4f, 1.2f, 0.2f, 0.1f, {69.3f, 110, 155.6f}, {8, 18, 28}, 1024},
    {"the kick", 3, 1, 8, 4, 1, {50, 120, 200}, {0.8f}, 1},
};

// Builds the arguments from top onwards and closes the call. sc stays a.z, so one expression
// serves a voice's whole grid. top is printed as an integer, without a decimal point, because it
// is a count of harmonics and not a float like the others.
std::string trisqTail(const TrisqVoice& v) {
    return std::to_string(v.top) + ", " + literal(v.mix) + ", a.z, " + literal(v.ord) + ", " + literal(v.res) + ", " +
           literal(v.rw) + ")";
}

// Time varies fastest, then the scale, then the frequency. The first voice gives 4 * 3 * 8 = 96
// inputs.
std::vector<harness::Vec4> trisqGrid(const TrisqVoice& v) {
    std::vector<harness::Vec4> inputs;
    for (float f : v.frequencies)
        for (float sc : v.scales)
            for (float t : times) inputs.push_back({t, f, sc, 0});
    return inputs;
}

TEST(AddTrisq, MatchesTheReferenceOverTheInstrumentsParameters) {
    Comparison comparison;
    for (const TrisqVoice& v : trisqVoices) {
        const std::vector<harness::Vec4> inputs = trisqGrid(v);
        const std::vector<float> got = probe::evaluate(probe::synth, "addtrisq(a.x, a.y, " + trisqTail(v), inputs);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const auto [t, f, sc, unused] = inputs[i];
            comparison.expect(got[i], reference::addtrisq(t, f, v.top, v.mix, sc, v.ord, v.res, v.rw),
                              std::string(v.who) + " t " + std::to_string(t) + " f " + std::to_string(f) + " sc " +
                                  std::to_string(sc));
        }
    }
    // addtrisq sums a fixed number of harmonics and has no early stop, so nothing here may be left
    // uncompared.
    EXPECT_EQ(comparison.marginal, 0);
}

TEST(AddTrisq, HoldEvaluatesAtTheNearestStep) {
    Comparison comparison;
    for (const TrisqVoice& v : trisqVoices) {
        if (v.rate == 1) continue;
        std::vector<harness::Vec4> inputs = trisqGrid(v);
        // The shift moves the times away from their nearest step without always crossing into the
        // next one: at rate 2048, t = 0.25 is step 512, and step 512.37 must still give the sound
        // of step 512.
        for (harness::Vec4& input : inputs) input[0] += 0.37f / v.rate;
        const std::vector<float> got =
            probe::evaluate(probe::synth, "addtrisqhold(a.x, a.y, " + literal(v.rate) + ", " + trisqTail(v), inputs);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const auto [t, f, sc, unused] = inputs[i];
            comparison.expect(got[i], reference::addtrisqhold(t, f, v.rate, v.top, v.mix, sc, v.ord, v.res, v.rw),
                              std::string(v.who) + " held, t " + std::to_string(t) + " f " + std::to_string(f));
        }
    }
    EXPECT_EQ(comparison.marginal, 0);
}

TEST(AddTrisq, HoldIsAStaircaseOfRateStepsPerSecond) {
    const float rate = 2048;
    std::vector<harness::Vec4> inputs;
    // Offsets up to 0.49 on both sides of a step round to that step, so five inputs in a row must
    // give the same output. A hold that truncated would split them at the step's centre. The rate
    // is a power of two, so dividing by it adds no rounding.
    for (int step : {3, 700, 4096})
        for (float offset : {-0.49f, -0.2f, 0.0f, 0.3f, 0.49f}) inputs.push_back({(step + offset) / rate, 1396.9f, 4, 0});
    const std::vector<float> got =
        probe::evaluate(probe::synth, "addtrisqhold(a.x, a.y, 2048., 20, .2, a.z, 1.2, .2, .1)", inputs);
    for (std::size_t i = 0; i < inputs.size(); i += 5) {
        for (std::size_t k = 1; k < 5; ++k) EXPECT_EQ(got[i + k], got[i]) << "within the step at " << inputs[i + 2][0];
        // The index wraps round, so the last group is compared with the first and the three groups
        // are pairwise different. Without this check a constant output would pass.
        EXPECT_NE(got[i], got[(i + 5) % inputs.size()]);
    }
}

TEST(AddTrisq, StartsAtZero) {
    std::vector<harness::Vec4> inputs;
    for (float f : {50.0f, 349.2f, 4434.9f}) inputs.push_back({0, f, 5, 0});
    // At t = 0 each harmonic has phase 0 and adds exactly 0, whatever its weight, so equality is
    // asked for and not closeness.
    for (float v : probe::evaluate(probe::synth, "addtrisq(a.x, a.y, 20, .2, a.z, 1.2, .2, .1)", inputs)) EXPECT_EQ(v, 0);
    for (float v : probe::evaluate(probe::synth, "addtrisq(a.x, a.y, 3, 1., .8, 8., 4., 1.)", inputs)) EXPECT_EQ(v, 0);
}

// A member of the 200-harmonic family with fixed parameters; the cut-off varies as the instrument's does.
struct FamilyVoice {
    const char* who;
    reference::Member member;
    float ord, d1, d2, res, width, shape;
    std::vector<float> frequencies, cutoffs;
};

// 82's saw, 83's and 88's, both of 17's, 15's pair, 14's pulse; then the shape and copy rules and
// the 200-harmonic cap.
const std::vector<FamilyVoice> familyVoices = {
    {"82 sawsq", reference::Member::sawsq, 50, -0.01f, 0.003f, 3, 50, 2, {69.3f, 130.8f, 261.6f}, {116.7f, 123.5f, 133.5f}},
    {"83 saw", reference::Member::saw, 50, 0.01f, 0.016f, 3, 50, 0, {69.3f, 130.8f, 261.6f}, {80, 205, 330}},
    {"88 saw", reference::Member::saw, 50, 0.01f, 0.016f, 3, 50, 0, {55, 110, 220}, {80, 150, 205}},
    {"17 saw", reference::Member::saw, 20, 0.01f, 0.02f, 0, 3, 0, {110, 220, 440}, {200, 230, 300}},
    {"17 upper saw", reference::Member::saw, 20, 0.01f, 0.02f, 0, 1, 0, {217.8f, 435.6f, 871.2f}, {260, 299, 390}},
    {"15 saw", reference::Member::saw, 50, -0.0125f, 0.0043f, 0, 0, 0, {65.4f, 130.8f, 261.6f}, {161.7f, 228.8f, 323.5f}},
    {"15 sawsq", reference::Member::sawsq, 30, 0.002f, -0.01f, 0, 0, 0.04f, {65.4f, 130.8f, 261.6f}, {161.7f, 228.8f, 323.5f}},
    {"15 sawsq", reference::Member::sawsq, 30, 0.002f, -0.01f, 0, 0, 0.16f, {65.4f, 130.8f, 261.6f}, {161.7f, 228.8f, 323.5f}},
    {"14 pulse", reference::Member::pulse, 30, 0.002f, -0.01f, 0, 0, 0.1f, {65.4f, 130.8f, 261.6f}, {323.5f, 600, 1247}},
    {"odd only", reference::Member::sawsq, 50, -0.01f, 0.003f, 3, 50, 0.25f, {69.3f, 130.8f}, {60, 116.7f}},
    {"negative detunes", reference::Member::sawsq, 50, -0.01f, -0.005f, 3, 50, 2, {69.3f, 130.8f}, {116.7f, 400}},
    {"no detune", reference::Member::saw, 50, 0, 0, 3, 50, 0, {69.3f, 130.8f}, {205, 400}},
    {"first detune zero", reference::Member::saw, 50, 0, 0.016f, 3, 50, 0, {69.3f, 130.8f}, {205, 400}},
    {"200 harmonics", reference::Member::saw, 20, 0, 0, 0, 0, 0, {50, 80}, {100000}},
    {"200 pulse harmonics", reference::Member::pulse, 20, 0, 0, 0, 0, 0.013f, {50}, {100000}},
};

// Time, frequency and cut-off stay inputs and the rest become literals, so one expression serves a
// voice's whole grid. The saw takes no shape argument, so the shape in its rows is left out of the
// call.
std::string familyCall(const FamilyVoice& v) {
    const char* name = v.member == reference::Member::sawsq ? "addsawsq" : v.member == reference::Member::saw ? "addsaw" : "addpulse";
    std::string call = std::string(name) + "(a.x, a.y, a.z, " + literal(v.ord) + ", " + literal(v.d1) + ", " +
                       literal(v.d2) + ", " + literal(v.res) + ", " + literal(v.width);
    if (v.member != reference::Member::saw) call += ", " + literal(v.shape);
    return call + ")";
}

TEST(Family, MatchesTheReferenceOverTheInstrumentsParameters) {
    Comparison comparison;
    for (const FamilyVoice& v : familyVoices) {
        std::vector<harness::Vec4> inputs;
        for (float f : v.frequencies)
            for (float fc : v.cutoffs)
                for (float t : times) inputs.push_back({t, f, fc, 0});
        const std::vector<float> got = probe::evaluate(probe::synth, familyCall(v), inputs);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const auto [t, f, fc, unused] = inputs[i];
            // reference::family is called directly, so the member picks the formula here just as
            // it picks the shader function in familyCall.
            comparison.expect(got[i], reference::family(v.member, t, f, fc, v.ord, v.d1, v.d2, v.res, v.width, v.shape),
                              std::string(v.who) + " t " + std::to_string(t) + " f " + std::to_string(f) + " fc " +
                                  std::to_string(fc));
        }
    }
    // This keeps the marginal cases below about 2 percent of the compared ones; with 900 compared,
    // at most 17 may be marginal. It also fails if nothing was compared at all.
    EXPECT_LT(comparison.marginal, comparison.compared / 50) << "too few cases compared";
}

TEST(Family, ShapeOfMinusOneIsSilentAndEverySawsqStartsAtMinusOne) {
    std::vector<harness::Vec4> inputs;
    // Shape 0.75 makes sinewave(shape) equal -1, which cancels the first harmonic. Its weight is
    // below the stop, so the sum ends empty and 2 * 0 - 1 leaves -1 at all of these times.
    for (float t : times) inputs.push_back({t, 130.8f, 400, 0.75f});
    // At t = 0 the sines vanish for any shape, which again leaves the offset of -1.
    for (float shape : {0.75f, 2.0f, 0.25f, 0.1f}) inputs.push_back({0, 130.8f, 400, shape});
    const std::vector<float> got = probe::evaluate(probe::synth, "addsawsq(a.x, a.y, a.z, 50., -.01, .003, 3., 50., a.w)", inputs);
    for (float v : got) EXPECT_EQ(v, -1);
}

}  // namespace

// The melodic instruments in the real shader: the common part, the song's four instruments at
// note-on and note-off, and every instrument of the bank against a double-precision reference
// written from its formulas, with each oscillator on its own time base.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sound_probe.h"
#include "synth_reference.h"

namespace {

using namespace reference;

// Every note of these tests starts at this beat; the oscillators on absolute time get times
// unrelated to it, so a voice on the wrong time base shows.
constexpr float noteon = 16;

// A note carries two independent clocks: t is absolute time in seconds, while h (the moment
// evaluated) and off (the release) are beats on the scale of noteon.
struct Note {
    float t, h, off;
    int note, id;
};

std::vector<float> play(const std::vector<Note>& notes) {
    std::vector<harness::Vec4> inputs;
    // Id and note share one float, which holds such small integers exactly. The shader unpacks
    // with floor rather than truncation so that negative ids survive: id -1 with note 24 packs to
    // -976, floor(-0.976) gives -1, and -976 + 1000 gives 24 back. Notes must stay within 0 to
    // 999.
    for (const Note& n : notes) inputs.push_back({n.t, n.h, n.off, float(n.id * 1000 + n.note)});
    return probe::evaluate(probe::voices,
                           "instrument(a.x, a.y, " + probe::literal(noteon) +
                               ", a.z, int(a.w) - 1000 * int(floor(a.w / 1000.)), int(floor(a.w / 1000.)))",
                           inputs);
}

// The crushed FM tone of instruments 82 and 83. Its outer phase carries the inner sine times
// g y o, tens to hundreds of cycles on long notes, so float's rounding of the inner phase moves the
// tone by whole steps of the crush there: the comparisons of those instruments take it from the
// program, and the tone itself is compared where float can keep it: its sine before the crush, with
// the deviation that float's rounding of g, y and the phases (a few parts in 2^20) and of the sines
// can bring.
Value fmsine(double g, double y) {
    const double o = 0.3 * envads(g, 1, 5, 0.01), l = 0.02 * envads(g, 2, 8, 0), x = 0.33 * y;
    const double inner = g * x * (1 + l * sinewave(g * x));
    const double outer = g * y * (1 + o * sinewave(inner));
    // Phases are in cycles, so the factor 2 pi turns a phase error into the largest error of the
    // sine. At inner = 100 cycles this gives about 6.0e-4.
    const double innerdeviation = 2 * pi * std::abs(inner) * 0x1p-20 + 4e-6;
    // The inner sine is multiplied by g y o before it enters the outer phase, and so is its error.
    // With g y o = 100, an inner deviation of 6.0e-4 becomes 0.06 cycles, or about 0.38 in the
    // returned tolerance.
    const double outerdeviation = std::abs(outer) * 0x1p-20 + g * y * o * innerdeviation;
    return {sinewave(outer), 2 * pi * outerdeviation + 1e-6};
}

// The reference under construction: oscillators add their tolerance, and a case whose jumps (saw
// and pulse edges, quantiser steps, early stops) lie within float's reach of the phase is marked.
struct Voice {
    // Both flags of doubt only grow while a case is built: tolerances add up, and marginal, once
    // set, stays set.
    Value result;

    void jumpsAt(double phase, double at) {
        // The distance is taken around the cycle, so a phase just below a jump counts as near it.
        // For phase 0.999 and a jump at 0, fract(1.499) - 0.5 is -0.001, which marks the case.
        if (std::abs(fract(phase - at + 0.5) - 0.5) < 2e-3) result.marginal = true;
    }
    double saw(double phase) {
        jumpsAt(phase, 0);
        return sawwave(phase);
    }
    double pulse(double phase, double w) {
        jumpsAt(phase, 0);
        // The second edge moves with the width: w = 0 puts it at 0.5 and w = 0.1 at 0.45.
        jumpsAt(phase, (1 - w) / 2);
        return pulsewave(phase, w);
    }
    // The weight scales only the tolerance; the value comes back unscaled. The caller must
    // therefore multiply by the gain itself and pass a weight that covers it, or the tolerance no
    // longer fits the mix.
    double oscillator(const Value& v, double weight) {
        result.tolerance += std::abs(weight) * v.tolerance;
        result.marginal = result.marginal || v.marginal;
        return v.value;
    }
    // Two voices an octave apart, both on absolute time t. The sixth argument rises from 8 to 28
    // in each, within the first 0.3 of the note for the lower voice and the first 0.1 for the
    // upper one.
    double heldpair(double t, double y, double q, double weight) {
        const Value a = addtrisqhold(t, y, 1024, 16, 0.2, 8 + 20 * smoothstep(0, 0.3, q), 1.2, 0.2, 0.1);
        const Value b = addtrisqhold(t, 2 * y, 1024, 16, 0.4, 8 + 20 * smoothstep(0, 0.1, q), 1.2, 0.2, 0.1);
        return oscillator(a, weight) + oscillator(b, weight);
    }
};

// `fm` is the program's crushed FM tone for this note.
Value expected(const Note& n, double fm = 0) {
    Voice v;
    v.result.tolerance = 3e-3;
    // Only notes above 100 wrap: 150 becomes 50 and 101 becomes 1, but 100 is kept.
    const int note = n.note > 100 ? n.note % 100 : n.note;
    const double t = n.t, h = n.h, on = noteon, off = n.off;
    // Four views of the note's progress: m in beats since note-on, q as a fraction of the note's
    // length, g in seconds since note-on, and y as the frequency. Formulas in g restart with each
    // note; formulas in t do not. A zero-length note would divide by zero in q.
    const double m = h - on, len = off - on, q = m / len, g = secperbeat * (h - on), y = notefreq(note);
    const double fadeout = ramp(off - h);
    // Most cases multiply this envelope by their own. Cases 4 and 1 replace it, and case 4 drops
    // the fade-out altogether, which is why it alone still sounds at note-off.
    double env = ramp(h - on) * fadeout;
    // Ids without a case below, such as 0 and 2, keep this overdriven sine, and case 14 mixes it
    // into its own sound.
    double wave = std::clamp(1.1 * sinewave(y * t), -0.999, 0.999);
    switch (n.id) {
        case -1: env = 0; break;
        case 4: {
            // The wobble starts and ends at its peak, since both 0.25 and 8.25 cycles give a sine
            // of 1. The envelope thus runs from 1.5, cut to 1 by the final clamp, down to 1.5
            // exp(-6), about 0.0037.
            env = std::exp(-6 * q) * (1 + 0.5 * sinewave(0.25 + 8 * q));
            const Value a = addtrisqhold(t, y, 2048, 20, 0.2, 3 + 5 * smoothstep(0, 0.3, q), 1.2, 0.2, 0.1);
            const Value b = addtrisqhold(t, 2 * y, 1024, 10, 0.4, 1 + 3 * smoothstep(0, 0.3, q), 1.2, 0.2, 0.1);
            wave = 0.3 * (v.oscillator(a, 0.3) + v.oscillator(b, 0.3));
            break;
        }
        case 3: {
            env *= std::exp(-1.4 * m);
            // Each nested saw goes through the helper, because a jump of the innermost one shifts
            // the phase of the next. A case near an edge at any level is marked.
            const double l = v.saw(0.998 * g * (y + 0.1 * v.saw(0.998 * g * y)));
            wave = v.saw(0.5 * g * y + 0.5 * l + 0.6 * sinewave(0.5 * g * y));
            break;
        }
        case 20:
            // Time bases are mixed here: the held pair follows absolute t, while the sine,
            // triangle and pulses follow g and so start at phase 0 with the note. The pulses fade
            // in over q and do not reach full level by note-off, as their smoothstep ends at 1.2.
            wave = 0.8 * std::exp(-4 * m) * v.heldpair(t, y, q, 0.8) + 0.4 * sinewave(g * y) * std::exp(-2 * m) +
                   0.4 * trianglewave(4 * g * y) * std::exp(-8 * m) +
                   0.6 * smoothstep(0, 1.2, q) * (0.5 * v.pulse(g * y, 0) + 0.5 * v.pulse(0.99 * g * y, 0.01));
            break;
        case 82: {
            env *= envcurve(m, len, 0.01, 2, 0.8, 0);
            const double fc = 100 + 2 * std::sqrt(y) + 300 * envcurve(m, len, 0.5, 0.3, 1, 0.005);
            // The tone fm comes from the program, so it adds no tolerance here.
            wave = fm + v.oscillator(addsawsq(t, y, fc, 50, -0.01, 0.003, 3, 50, 2), 1) +
                   sinewave(0.49 * g * y);
            break;
        }
        case 1:
            // The envelope is replaced, so the fade-out has to be multiplied in again. The 20 Hz
            // tremolo follows absolute time, not the note.
            env = smoothstep(0, 0.25, m) * (1 + 0.01 * std::sin(2 * pi * 20 * t)) * fadeout;
            wave = 0.3 * (std::clamp(1.3 * sinewave(y * t), -0.999, 0.999) +
                          std::clamp(1.3 * sinewave(0.999 * y * t + 0.05), -0.999, 0.999)) +
                   0.7 * detunedsine(y * t, 0.05);
            break;
        case 13: wave = sinewave(4 * y * g + (2 + 0.5 * sinewave(0.21 * g)) * sinewave(0.25 * y * q)); break;
        case 14: {
            env *= envcurve(m, len, 0.1, 1, 1, 0.5);
            const double fc = 600 * envcurve(m, len, 2, 0, 1, 2) + 40 * std::sqrt(y);
            wave = clip(0.8 * (wave + 0.3 * v.oscillator(addpulse(t, y, fc, 30, 0.002, -0.01, 0, 0, 0.1), 0.3)));
            break;
        }
        case 15: {
            env *= 0.5 * envcurve(m, len, 0.5, 0, 0.2, 0);
            const double fc = 100 * envcurve(m, len, 2, 0, 1, 0) + 20 * std::sqrt(y);
            const Value saw = addsaw(t, y, fc, 50, -0.01 - 0.005 * sinewave(0.5 * q),
                                     0.01 - 0.008 * sinewave(0.25 * q + 0.25), 0, 0);
            const Value sawsq = addsawsq(t, y, fc, 30, 0.002, -0.01, 0, 0, 0.1 + 0.06 * sinewave(0.25 * g));
            wave = clip(0.8 * (0.2 * v.oscillator(saw, 0.2) + 0.3 * v.oscillator(sawsq, 0.3)));
            break;
        }
        case 16:
            env *= 0.5 * envcurve(m, len, 1.5, 2, 0.2, 0.8);
            wave = 0.4 * (0.5 * v.saw(t * y + 0.1 + 0.1 * sinewave(2 * t)) + v.saw(t * y + 0.25) +
                          v.saw(t * y + 0.2 * sinewave(0.5 * t)));
            break;
        case 17: {
            // Its curve is given q and a length of 1, so the stages stretch with the note, whereas
            // the curve in fc below runs in beats.
            env *= envcurve(q, 1, 0.1, 0.5, 0.9, 0.01);
            const double fc = 200 + 100 * envcurve(m, len, 1.5, 2.5, 0.2, 10);
            wave = 0.6 * v.oscillator(addsaw(t, y, fc, 20, 0.01, 0.02, 0, 3), 0.6) +
                   0.3 * v.oscillator(addsaw(t, 1.98 * y, 1.3 * fc, 20, 0.01, 0.02, 0, 1), 0.3);
            break;
        }
        case 21:
            env *= std::exp(-1.4 * m);
            // The width is negative here, between -0.55 and -0.25, which puts the pulse's second
            // edge between 0.775 and 0.625 of the cycle.
            wave = 0.7 * v.pulse(y * t, -0.4 - 0.15 * sinewave(0.3 * m)) + 0.5 * detunedsine(y * t, 0.05 * sinewave(0.25 * t));
            break;
        case 22:
            env *= std::exp(-1.4 * m);
            wave = v.heldpair(t, y, q, 1);
            break;
        case 31:
            env *= std::exp(-2.7 * q);
            wave = v.pulse(t * y, 0.1 + 0.02 * sinewave(4 * q));
            break;
        case 80:
            env *= 0.3;
            wave = v.saw(t * y);
            break;
        case 81:
            env *= envcurve(m, len, 0.01, 0, 1, 0);
            wave = 0.4 * (0.5 * v.saw(t * y + 0.1 + 0.1 * sinewave(2 * t)) + v.saw(t * y + 0.24 + 0.01 * sinewave(4 * m)) +
                          v.saw(t * y + 0.2 * sinewave(0.5 * t)));
            break;
        case 83: {
            env *= envcurve(m, len, 0.01, 2, 0.8, 0);
            const double fc = 80 + 250 * envcurve(m, len, 0.5, 0.3, 1, 0.005);
            wave = fm + v.oscillator(addsaw(t, y, fc, 50, 0.01, 0.016, 3, 50), 1) + sinewave(0.5 * g * y);
            break;
        }
        case 88: {
            env *= envcurve(m, len, 0.1, 2, 0.8, 0);
            const double fc = 80 + 250 * envcurve(m, len, 0.2, 0.3, 0.5, 0);
            wave = v.oscillator(addsaw(t, y, fc, 50, 0.01, 0.016, 3, 50), 1) +
                   0.4 * v.pulse(quantize(0.505 * y * t, 2048), 0.1 + 0.05 * sinewave(0.25 * q));
            break;
        }
        default: break;
    }
    // Envelope and wave are clamped separately, before the product. Clamping only the product
    // would differ: instrument 4 starts with an envelope of 1.5, which must count as 1.
    v.result.value = std::clamp(env, 0.0, 1.0) * std::clamp(wave, -1.0, 1.0);
    return v.result;
}

const int songIds[] = {4, 3, 20, 82};
// Ids 0 and 2 have no case in expected and stand for the unknown ids that fall back to the sine;
// -1 must be silent.
const int bankIds[] = {-1, 0, 2, 1, 13, 14, 15, 16, 17, 21, 22, 31, 80, 81, 83, 88};
// All four are exact in binary, so noteon + len carries no rounding.
const float lengths[] = {0.125f, 0.25f, 1.125f, 1.875f};

// The notes an id plays in the song (after the octave shifts), or a middle range for the rest of the bank.
std::vector<int> notesOf(int id) {
    struct Range {
        int id, low, high;
    };
    const Range song[] = {{4, 41, 73}, {3, 36, 65}, {82, 13, 36}, {20, 1, 15}};
    Range range = {id, 24, 48};
    for (const Range& r : song)
        if (r.id == id) range = r;
    std::vector<int> notes;
    // Every third note is taken, so the top of a range may be left out: 1 to 15 gives 1, 4, 7, 10
    // and 13.
    for (int n = range.low; n <= range.high; n += 3) notes.push_back(n);
    return notes;
}

// Random notes of an id within its range, at times from just before note-on to just after note-off,
// with the absolute time in the first half second.
std::vector<Note> sweep(int id, int count, unsigned seed) {
    // A fixed seed per call repeats the same notes on every run, so a failure can be reproduced.
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    const std::vector<int> notes = notesOf(id);
    std::vector<Note> sweep;
    for (int k = 0; k < count; ++k) {
        const float len = lengths[k % 4];
        // The factor runs from -0.05 to 1.05, so a length of 1.125 beats gives h from about 15.94
        // to 17.18, a little beyond both ends of the note.
        const float h = noteon + len * (1.1f * unit(engine) - 0.05f);
        // Braces evaluate their elements from left to right, which fixes the order of the random
        // draws. Time is kept below half a second so that the phases stay small enough for float.
        sweep.push_back({0.5f * unit(engine), h, noteon + len, notes[engine() % notes.size()], id});
    }
    return sweep;
}

// The program's crushed FM tone for each note.
std::vector<float> programfm(const std::vector<Note>& notes) {
    std::vector<harness::Vec4> inputs;
    // The note goes to notefreq as it is, without the wrap above 100, so callers must pass notes
    // up to 100.
    for (const Note& n : notes) inputs.push_back({n.h - noteon, float(n.note), 0, 0});
    return probe::evaluate(probe::voices, "crushedfm(secperbeat * a.x, notefreq(int(a.y)))", inputs);
}

void expectReference(const std::vector<Note>& notes) {
    const std::vector<float> got = play(notes);
    const std::vector<float> fm = programfm(notes);
    int marginal = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        const Value want = expected(n, fm[i]);
        // Near a jump, float and double may land on opposite sides and differ by the whole step,
        // so no tolerance would be meaningful.
        if (want.marginal) {
            ++marginal;
            continue;
        }
        EXPECT_NEAR(got[i], want.value, want.tolerance)
            << "id " << n.id << " note " << n.note << " t " << n.t << " h " << n.h << " off " << n.off;
    }
    // Guards against a test that passes by skipping: of 600 notes, at most 119 may be marginal.
    EXPECT_LT(marginal, int(notes.size()) / 5) << "too few cases compared";
}

TEST(Instruments, SongInstrumentsMatchTheirFormulas) {
    for (int id : songIds) expectReference(sweep(id, 600, 4000 + id));
}

TEST(Instruments, BankMatchesItsFormulasAndUnknownIdsPlayTheSine) {
    for (int id : bankIds) expectReference(sweep(id, 300, 5000 + id));
}

TEST(Instruments, CrushedFmStepsInSixteenthsAndFollowsItsDepths) {
    std::vector<Note> notes;
    for (int note : notesOf(82))
        for (int k = 0; k < 120; ++k) notes.push_back({0, noteon + 0.015f * k, noteon + 2, note, 82});
    const std::vector<float> fm = programfm(notes);
    int compared = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double g = secperbeat * (double(notes[i].h) - noteon);
        // Multiples of a sixteenth are exact in float, so equality is the right comparison.
        EXPECT_EQ(16 * fm[i], std::round(16 * fm[i])) << "g " << g;
        const Value w1 = fmsine(g, notefreq(notes[i].note));
        // This is the distance of 16 times the sine from the nearest whole step; 0.5 means
        // halfway, where the rounding flips. A sine of 0.53 gives 8.48 and an edge of 0.48, so
        // with a tolerance of 0.001 the limit is 0.474 and the case is skipped.
        const double edge = std::abs(fract(16 * w1.value + 0.5) - 0.5);
        if (edge > 0.5 - 16 * w1.tolerance - 0.01) continue;
        ++compared;
        EXPECT_NEAR(fm[i], quantizescale(w1.value, 16, 0.0625), 1e-6) << "g " << g << " note " << notes[i].note;
    }
    EXPECT_GT(compared, int(notes.size()) / 3);
}

TEST(Instruments, NotesAbove100WrapAndHundredStays) {
    std::vector<Note> notes;
    // The order matters to the loop below, which steps by seven: three pairs that must sound
    // alike, then 100 alone. Times stay short because 10548 Hz already makes about 391 cycles in
    // 0.0371 s.
    for (float t : {0.001f, 0.0123f, 0.0371f})
        for (int note : {101, 1, 150, 50, 199, 99, 100}) notes.push_back({t, noteon + 0.5f, noteon + 1, note, 0});
    const std::vector<float> got = play(notes);
    for (std::size_t i = 0; i < notes.size(); i += 7) {
        EXPECT_EQ(got[i], got[i + 1]);
        EXPECT_EQ(got[i + 2], got[i + 3]);
        EXPECT_EQ(got[i + 4], got[i + 5]);
        EXPECT_NEAR(got[i + 6], expected(notes[i + 6]).value, 1e-3) << "note 100 at 10548 Hz, t " << notes[i].t;
    }
}

TEST(Instruments, AtNoteOnOnlyInstrument4Sounds) {
    std::vector<Note> notes;
    for (int id : songIds)
        for (float t : {0.0137f, 0.2f, 0.31f}) notes.push_back({t, noteon, noteon + 0.25f, notesOf(id)[2], id});
    const std::vector<float> got = play(notes);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].id != 4) {
            EXPECT_EQ(got[i], 0) << "id " << notes[i].id;
            continue;
        }
        const double y = notefreq(notes[i].note), t = notes[i].t;
        // The constants 3 and 1 are those of case 4 in expected at q = 0, where both smoothsteps
        // are 0.
        const double pair = addtrisqhold(t, y, 2048, 20, 0.2, 3, 1.2, 0.2, 0.1).value +
                            addtrisqhold(t, 2 * y, 1024, 10, 0.4, 1, 1.2, 0.2, 0.1).value;
        EXPECT_NEAR(got[i], std::clamp(0.3 * pair, -1.0, 1.0), 1e-4) << "the envelope is 1 after the clamp";
        // Without this bound, a wave that happened to be near zero would let a silent instrument
        // pass.
        EXPECT_GT(std::abs(got[i]), 0.01);
    }
}

TEST(Instruments, Instrument4EndsNearFourThousandthsAndInstrument82Silent) {
    std::vector<Note> notes;
    for (float len : lengths)
        for (float t : {0.0137f, 0.2f, 0.31f}) {
            // The two ids alternate, so even results belong to instrument 4 and odd ones to 82, as
            // the loop below expects.
            notes.push_back({t, noteon + len, noteon + len, 56, 4});
            notes.push_back({t, noteon + len, noteon + len, 24, 82});
        }
    const std::vector<float> got = play(notes);
    for (std::size_t i = 0; i < notes.size(); i += 2) {
        const double y = notefreq(56), t = notes[i].t;
        // At q = 1 the smoothsteps are complete, so the sixth arguments are 3 + 5 = 8 and 1 + 3 =
        // 4.
        const double pair = addtrisqhold(t, y, 2048, 20, 0.2, 8, 1.2, 0.2, 0.1).value +
                            addtrisqhold(t, 2 * y, 1024, 10, 0.4, 4, 1.2, 0.2, 0.1).value;
        // Dividing by the wave leaves the envelope alone, about 0.0037. This holds only while 0.3
        // times the pair is not zero and stays within the clamp.
        EXPECT_NEAR(got[i] / (0.3 * pair), 1.5 * std::exp(-6.0), 1e-5) << "t " << t;
        EXPECT_EQ(got[i + 1], 0);
    }
}

TEST(Instruments, EveryIdStaysWithinRangeOverTheWholePiece) {
    std::vector<Note> notes;
    std::mt19937 engine(7);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<int> ids(std::begin(songIds), std::end(songIds));
    ids.insert(ids.end(), std::begin(bankIds), std::end(bankIds));
    for (int id : ids)
        for (int note = 0; note <= 101; note += 3)
            for (int k = 0; k < 12; ++k) {
                // Twelve distinct lengths, the four base ones plus 0, 1 or 2 whole beats, up to
                // 3.875.
                const float len = lengths[k % 4] + (k / 4);
                notes.push_back({136.7f * unit(engine), noteon + len * (1.2f * unit(engine) - 0.1f), noteon + len, note, id});
            }
    const std::vector<float> got = play(notes);
    // The comparison is written so that a NaN fails too, since it is never less than or equal to
    // 1.
    for (std::size_t i = 0; i < notes.size(); ++i)
        EXPECT_TRUE(std::abs(got[i]) <= 1) << "id " << notes[i].id << " note " << notes[i].note << " t " << notes[i].t
                                           << " h " << notes[i].h << ": " << got[i];
}

}  // namespace

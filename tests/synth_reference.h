// The synthesiser's building blocks in double precision, written from their formulas, for the
// tests to hold the shader against. The additive oscillators also return how far a 32-bit
// evaluation may stray from the exact value, and whether the case sits on an early-stop threshold
// (where float and double may stop after different harmonics).
#pragma once

#include <algorithm>
#include <cmath>

namespace reference {

constexpr double pi = 3.14159265358979323846;
constexpr double bpm = 77.5;
constexpr double secperbeat = 60.0 / bpm;

// Flooring carries negative phases on without a mirror at zero: fract(-0.25) is 0.75, not 0.25.
inline double fract(double x) { return x - std::floor(x); }
inline double sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }
inline double smoothstep(double e0, double e1, double x) {
    const double u = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

inline double sinewave(double x) { return std::sin(2 * pi * fract(x)); }
inline double trianglewave(double x) { return 4 * std::abs(fract(x) - 0.5) - 1; }
inline double sawwave(double x) { return 2 * fract(x) - 1; }
// The step up sits where fract(x) = (1 - w) / 2, so w = 0.75 moves it from 0.5 to 0.125. Exactly
// on the step the result is 0, a third output level.
inline double pulsewave(double x, double w) { return sign(2 * fract(x) - 1 + w); }
inline double detunedsine(double x, double d) { return 0.5 * sinewave(x) + 0.5 * sinewave((1 + d) * x); }
// Halves go up, not away from zero: a * x = -0.5 gives floor(0) = 0, where std::round would give
// -1.
inline double quantizescale(double x, double a, double b) { return std::floor(a * x + 0.5) * b; }
inline double quantize(double x, double a) { return std::floor(a * x + 0.5) / a; }
inline double clip(double x) { return std::clamp(x, -1.0, 1.0); }
inline double ramp(double x) { return smoothstep(0, 0.01, x); }
// Twelve steps double the frequency: n = 45 gives 48 / 12 = 4 octaves above 27.5, which is 440.
inline double notefreq(int n) { return 27.5 * std::pow(2.0, (n + 3) / 12.0); }
inline double altsign(int n) { return n % 2 == 0 ? 1.0 : -1.0; }

// The attack's lower edge lies just below zero, so a = 0 still leaves a ramp of nonzero width and
// the level is already 1 at x = 0. The decay needs d > 0, since smoothstep divides by it.
inline double envads(double x, double a, double d, double s) {
    return smoothstep(-0.00001, a, x) - (1 - s) * smoothstep(0, d, x - a);
}

// The attack rises with the eighth power, so halfway through it the level is only 1/256. With d =
// 0 the level drops to s as soon as the attack ends. With r = 0 the division by r is not reached,
// because x < len - r and x < len are then the same test.
inline double envcurve(double x, double len, double a, double d, double s, double r) {
    const double level = x < a ? std::pow(x / a, 8) : (d == 0 ? s : s + (1 - s) * std::exp(-(x - a) / d));
    const double release = x < len - r ? 1.0 : (x < len ? std::pow((len - x) / r, 4) : 0.0);
    return level * release;
}

// An oscillator's exact value with the deviation a 32-bit evaluation may add.
struct Value {
    double value = 0;
    double tolerance = 1e-6;
    bool marginal = false;

    // A term amp x sinewave(phase): float rounds the phase in up to three products (relative
    // 2^-24 each), and the sine and the term's weight carry small errors of their own.
    void addSine(double amp, double phase) {
        value += amp * sinewave(phase);
        // Three roundings of 2^-24 stay below 2^-22, and 2 pi is the steepest slope of the sine
        // over a phase counted in periods. The bound therefore grows with the phase: at 1000
        // periods it is about 0.0015 per unit of amplitude.
        tolerance += std::abs(amp) * (2 * pi * std::abs(phase) * 0x1p-22 + 4e-6 + 5e-5);
    }
};

inline Value addtrisq(double t, double f, int top, double mix, double sc, double ord, double res, double rw) {
    Value sum;
    for (int v = 0; v <= top; ++v) {
        const int h = 2 * v + 1;
        // mix = 1 leaves alternating 1/h^2 terms, a triangle's series, and mix = 0 leaves 1/h
        // terms, a square's. For v = 1 and mix = 0.2 the weight is -0.2 / 9 + 0.8 / 3, about
        // 0.244.
        const double weight = mix * altsign(v) / (h * h) + (1 - mix) / h;
        const double gain = 1 / std::sqrt(1 + std::pow(v * sc, 2 * ord)) + res * std::exp(-std::pow(v * sc * rw, 2));
        sum.addSine(weight * gain, h * f * t);
    }
    return sum;
}

inline Value addtrisqhold(double t, double f, double rate, int top, double mix, double sc, double ord, double res,
                          double rw) {
    return addtrisq(quantizescale(t, rate, 1 / rate), f, top, mix, sc, ord, res, rw);
}

enum class Member { sawsq, saw, pulse };

inline double familyweight(Member member, int n, double shape) {
    const double sigma = n % 2 == 1 ? 1.0 : -1.0;
    switch (member) {
        // sinewave(shape) = 1 cancels the even harmonics and doubles the odd ones; -1 does the
        // reverse.
        case Member::sawsq: return (1 + sigma * sinewave(shape)) / n;
        case Member::saw: return (2 / pi) * std::pow(-1.0, n) / n;
        case Member::pulse: return (std::pow(-1.0, n) * std::cos(2 * pi * shape * n) - 1) / (2 * pi * n);
    }
    return 0;
}

inline Value family(Member member, double t, double f, double fc, double ord, double d1, double d2, double res,
                    double width, double shape) {
    const double stop = member == Member::saw ? 0.0001 : 0.000001;
    const double phi = f * t;
    Value sum;
    for (int n = 1; n <= 200; ++n) {
        // Voices without resonance pass width = 0, so res is tested first; otherwise n * f equal
        // to fc would give 0 / 0.
        const double peak = res == 0 ? 0.0 : res * std::exp(-std::pow((n * f - fc) / width, 2));
        const double c = familyweight(member, n, shape) * (1 / std::sqrt(1 + std::pow(n * f / fc, ord)) + peak);
        // This must precede the break, so that a term which ends the sum is flagged as well as one
        // that barely survives.
        if (std::abs(std::abs(c) - stop) < 1e-3 * stop) sum.marginal = true;
        // A small weight ends the sum instead of being skipped. With sawsq at shape 0.25 the
        // second harmonic weighs 0, so the fundamental alone remains.
        if (std::abs(c) < stop) break;
        // The copies appear when at least one detune is positive; two negative detunes fall back
        // to the single plain term.
        if (d1 > 0 || d2 > 0) {
            for (double detune : {0.0, d1, d2}) sum.addSine(c * 0.33, n * phi * (1 + detune));
        } else {
            sum.addSine(c, n * phi);
        }
    }
    if (member != Member::saw) {
        sum.value = 2 * sum.value - 1;
        sum.tolerance *= 2;
    }
    return sum;
}

inline Value addsawsq(double t, double f, double fc, double ord, double d1, double d2, double res, double width,
                      double shape) {
    return family(Member::sawsq, t, f, fc, ord, d1, d2, res, width, shape);
}
inline Value addsaw(double t, double f, double fc, double ord, double d1, double d2, double res, double width) {
    return family(Member::saw, t, f, fc, ord, d1, d2, res, width, 0);
}
inline Value addpulse(double t, double f, double fc, double ord, double d1, double d2, double res, double width,
                      double shape) {
    return family(Member::pulse, t, f, fc, ord, d1, d2, res, width, shape);
}

}  // namespace reference

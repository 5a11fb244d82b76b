// Synthesiser building blocks. Phases are in cycles; every time base comes from the caller.

const float bpm = 77.5;
const float beatspersec = bpm / 60.;
const float secperbeat = 60. / bpm;

// The phase is reduced to one cycle first, so late absolute times keep the argument of sin small.
float sinewave(float x)
{
    return sin(2. * PI * mod(x, 1.));
}

float trianglewave(float x)
{
    return 4. * abs(fract(x) - .5) - 1.;
}

float sawwave(float x)
{
    return 2. * fract(x) - 1.;
}

// Low while fract(x) < (1 - w) / 2, high after, exactly 0 at the switch.
float pulsewave(float x, float w)
{
    return sign(2. * fract(x) - 1. + w);
}

float detunedsine(float x, float d)
{
    return .5 * sinewave(x) + .5 * sinewave((1. + d) * x);
}

// a x rounded to the nearest integer, halves up, then scaled by b.
float quantizescale(float x, float a, float b)
{
    return floor(a * x + .5) * b;
}

float quantize(float x, float a)
{
    return floor(a * x + .5) / a;
}

float clip(float x)
{
    return clamp(x, -1., 1.);
}

// A fade over 0.01 (the callers pass beats).
float ramp(float x)
{
    return smoothstep(0., .01, x);
}

// Note 45 is 440 Hz, twelve notes to the octave.
float notefreq(int n)
{
    return 27.5 * exp2(float(n + 3) / 12.);
}

// +1 for even n, -1 for odd n.
float altsign(int n)
{
    return float(1 - 2 * (n % 2));
}

// Attack to 1 over a (the edge just below 0 makes a = 0 instant), then decay over d to s.
float envads(float x, float a, float d, float s)
{
    return smoothstep(-.00001, a, x) - (1. - s) * smoothstep(0., d, x - a);
}

// Power-8 attack over a, exponential decay towards s with time constant d, and a power-4 release
// over the last r of a note of length len (with r = 0, a cut to 0 at len).
float envcurve(float x, float len, float a, float d, float s, float r)
{
    float level = s;
    if (x < a) {
        level = x / a;
        level *= level;
        level *= level;
        level *= level;
    } else if (d > 0.) {
        level = s + (1. - s) * exp(-(x - a) / d);
    }
    float release = 0.;
    if (x < len - r) {
        release = 1.;
    } else if (x < len) {
        release = (len - x) / r;
        release *= release;
        release *= release;
    }
    return level * release;
}

// Odd harmonics 1, 3, ..., 2 top + 1 mixing the triangle (tmix = 1) and square (tmix = 0) series.
// The low-pass and the resonance act on the index v, the resonance centred on the fundamental.
float addtrisq(float t, float f, int top, float tmix, float sc, float ord, float res, float rw)
{
    float sum = 0.;
    for (int v = 0; v <= top; v++) {
        float h = float(2 * v + 1);
        float weight = tmix * altsign(v) / (h * h) + (1. - tmix) / h;
        float vs = float(v) * sc;
        float peak = vs * rw;
        float gain = 1. / sqrt(1. + pow(vs, 2. * ord)) + res * exp(-peak * peak);
        sum += weight * gain * sinewave(h * f * t);
    }
    return sum;
}

// addtrisq on t held to steps of 1 / rate seconds.
float addtrisqhold(float t, float f, float rate, int top, float tmix, float sc, float ord, float res, float rw)
{
    return addtrisq(quantizescale(t, rate, 1. / rate), f, top, tmix, sc, ord, res, rw);
}

// The 200-harmonic family: the members differ in harmonic weight, early-stop threshold and return form.
const int familysawsq = 0;
const int familysaw = 1;
const int familypulse = 2;
const int familyharmonics = 200;

// Low-pass at fc plus a peak of height res centred on fc; ifc and iw are 1 / fc and 1 / width.
// With res = 0 the peak is 0 whatever the width.
float familygain(float nf, float fc, float ifc, float ord, float res, float iw)
{
    float peak = 0.;
    if (res != 0.) {
        float off = (nf - fc) * iw;
        peak = res * exp(-off * off);
    }
    return 1. / sqrt(1. + pow(nf * ifc, ord)) + peak;
}

// s is sinewave(shape), computed once by the caller.
float familyweight(int member, int n, float shape, float s)
{
    float fn = float(n);
    if (member == familysawsq) return (1. - altsign(n) * s) / fn;
    if (member == familysaw) return (2. / PI) * altsign(n) / fn;
    return (altsign(n) * sinewave(shape * fn + .25) - 1.) / (2. * PI * fn);
}

// The weighted sum up to the first negligible harmonic; three detuned copies per harmonic (scaled
// by 0.33) when either detune is positive.
float familysum(int member, float stop, float t, float f, float fc, float ord, float d1, float d2, float res, float width, float shape)
{
    float phi = f * t;
    float ifc = 1. / fc, iw = 1. / width;
    float s = sinewave(shape);
    bool threecopies = d1 > 0. || d2 > 0.;
    float sum = 0.;
    for (int n = 1; n <= familyharmonics; n++) {
        float c = familyweight(member, n, shape, s) * familygain(float(n) * f, fc, ifc, ord, res, iw);
        if (abs(c) < stop) break;
        float p = float(n) * phi;
        if (threecopies) {
            sum += c * .33 * (sinewave(p) + sinewave(p * (1. + d1)) + sinewave(p * (1. + d2)));
        } else {
            sum += c * sinewave(p);
        }
    }
    return sum;
}

// Odd and even harmonics balanced by sinewave(shape): 0 gives a saw, +1 odd harmonics only, -1 silence.
float addsawsq(float t, float f, float fc, float ord, float d1, float d2, float res, float width, float shape)
{
    return 2. * familysum(familysawsq, .000001, t, f, fc, ord, d1, d2, res, width, shape) - 1.;
}

float addsaw(float t, float f, float fc, float ord, float d1, float d2, float res, float width)
{
    return familysum(familysaw, .0001, t, f, fc, ord, d1, d2, res, width, 0.);
}

// A pulse of duty set by shape.
float addpulse(float t, float f, float fc, float ord, float d1, float d2, float res, float width, float shape)
{
    return 2. * familysum(familypulse, .000001, t, f, fc, ord, d1, d2, res, width, shape) - 1.;
}

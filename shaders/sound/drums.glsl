// Drum voices. Each takes the loop time t1 and its note's start t0 in seconds and an amplitude in
// percent, and sounds as a function of x, the seconds since note-on (0 before it).

// Hash noise in [0, 1), new at every sample; its mean is about 0.5.
float drumhash(float x)
{
    return fract(sin(90. * x) * 45000.);
}

float sincenoteon(float t1, float t0)
{
    return t1 - min(t1, t0);
}

// A triangle body sweeping from 200 Hz down to 50 Hz, a click and a thump.
float drumkick(float t1, float t0, int amp)
{
    float x = sincenoteon(t1, t0);
    float fk = 50. + 150. * smoothstep(-.12, 0., -x);
    float a = smoothstep(0., .015, x) * smoothstep(-.08, 0., .16 - x);
    float body = a * addtrisq(x, fk, 3, 1., .8, 8., 4., 1.);
    float click = .4 * step(x, .03) * sinewave(1100. * x * sawwave(800. * x));
    float thump = (1. - exp(-1000. * x)) * exp(-40. * x) * sinewave((400. - 200. * x) * x * sinewave(fk * x));
    return float(amp) / 100. * (body + thump + click);
}

// A triangle swept from 6000 through 800 to 350 in two 0.01 s steps, over noise.
float drumsnare(float t1, float t0, int amp)
{
    float x = sincenoteon(t1, t0);
    float sweep = 350. + 5200. * smoothstep(-.01, 0., -x) + 450. * smoothstep(-.02, -.01, -x);
    float tone = trianglewave(x * sweep) * smoothstep(-.1, -.02, -x);
    float noise = drumhash(x) * envads(x, .05, .3, .3);
    return float(amp) / 100. * clamp(2. * tone + noise, -1., 1.) * envads(x, 0., .25, .3);
}

// A positive noisy level between half and full, gone after 0.12 s.
float drumhat(float t1, float t0, int amp)
{
    float x = sincenoteon(t1, t0);
    float w = 1. / (1. + drumhash(x));
    return float(amp) / 100. * w * envads(x, 0., .12, 0.);
}

float drumnoise(float t1, float t0, int amp)
{
    float x = sincenoteon(t1, t0);
    return float(amp) / 100. * .5 * drumhash(x) * envads(x, .03, .15, .15);
}

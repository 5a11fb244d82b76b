// Melodic instruments. The time bases: t absolute seconds, m beats since note-on, q the fraction of
// the note (0 at note-on, 1 at note-off), g seconds since note-on; y is the note's frequency.

// Instrument 4's pair on absolute time, held at 2048 and 1024 steps per second; the filters close
// over the first 30 % of the note.
float heldpluckpair(float t, float y, float q)
{
    float a = addtrisqhold(t, y, 2048., 20, .2, 3. + 5. * smoothstep(0., .3, q), 1.2, .2, .1);
    float b = addtrisqhold(t, 2. * y, 1024., 10, .4, 1. + 3. * smoothstep(0., .3, q), 1.2, .2, .1);
    return a + b;
}

// Instrument 20's pair on absolute time, held at 1024 steps per second.
float heldbasspair(float t, float y, float q)
{
    float a = addtrisqhold(t, y, 1024., 16, .2, 8. + 20. * smoothstep(0., .3, q), 1.2, .2, .1);
    float b = addtrisqhold(t, 2. * y, 1024., 16, .4, 8. + 20. * smoothstep(0., .1, q), 1.2, .2, .1);
    return a + b;
}

// The FM tone of instruments 82 and 83 on g, its depths growing over seconds, crushed to 1/16 steps.
float crushedfm(float g, float y)
{
    float o = .3 * envads(g, 1., 5., .01);
    float l = .02 * envads(g, 2., 8., 0.);
    float x = .33 * y;
    float w1 = sinewave(g * y * (1. + o * sinewave(g * x * (1. + l * sinewave(g * x)))));
    return quantizescale(w1, 16., .0625);
}

// The four instruments of the song; false for any other id.
bool songvoice(int id, float t, float m, float q, float g, float y, float len, inout float env, inout float wave)
{
    if (id == 4) {
        env = exp(-6. * q) * (1. + .5 * sinewave(.25 + 8. * q));
        wave = .3 * heldpluckpair(t, y, q);
    } else if (id == 3) {
        env *= exp(-1.4 * m);
        float l = sawwave(.998 * g * (y + .1 * sawwave(.998 * g * y)));
        wave = sawwave(.5 * g * y + .5 * l + .6 * sinewave(.5 * g * y));
    } else if (id == 20) {
        float pulses = .5 * pulsewave(g * y, 0.) + .5 * pulsewave(.99 * g * y, .01);
        wave = .8 * exp(-4. * m) * heldbasspair(t, y, q) + .4 * sinewave(g * y) * exp(-2. * m)
             + .4 * trianglewave(4. * g * y) * exp(-8. * m) + .6 * smoothstep(0., 1.2, q) * pulses;
    } else if (id == 82) {
        env *= envcurve(m, len, .01, 2., .8, 0.);
        float fc = 100. + 2. * sqrt(y) + 300. * envcurve(m, len, .5, .3, 1., .005);
        wave = crushedfm(g, y) + addsawsq(t, y, fc, 50., -.01, .003, 3., 50., 2.) + sinewave(.49 * g * y);
    } else {
        return false;
    }
    return true;
}

// The rest of the bank; an id without a rule keeps the default envelope and sine. fadeout is the
// default fade before note-off.
void bankvoice(int id, float t, float m, float q, float g, float y, float len, float fadeout, inout float env, inout float wave)
{
    if (id == 1) {
        env = smoothstep(0., .25, m) * (1. + .01 * sin(2. * PI * 20. * t)) * fadeout;
        float a = clamp(1.3 * sinewave(y * t), -.999, .999), b = clamp(1.3 * sinewave(.999 * y * t + .05), -.999, .999);
        wave = .3 * (a + b) + .7 * detunedsine(y * t, .05);
    } else if (id == 13) {
        float k = 2. + .5 * sinewave(.21 * g);
        wave = sinewave(4. * y * g + k * sinewave(.25 * y * q));
    } else if (id == 14) {
        env *= envcurve(m, len, .1, 1., 1., .5);
        float fc = 600. * envcurve(m, len, 2., 0., 1., 2.) + 40. * sqrt(y);
        wave = clip(.8 * (wave + .3 * addpulse(t, y, fc, 30., .002, -.01, 0., 0., .1)));
    } else if (id == 15) {
        env *= .5 * envcurve(m, len, .5, 0., .2, 0.);
        float fc = 100. * envcurve(m, len, 2., 0., 1., 0.) + 20. * sqrt(y);
        float saw = addsaw(t, y, fc, 50., -.01 - .005 * sinewave(.5 * q), .01 - .008 * sinewave(.25 * q + .25), 0., 0.);
        float sawsq = addsawsq(t, y, fc, 30., .002, -.01, 0., 0., .1 + .06 * sinewave(.25 * g));
        wave = clip(.8 * (.2 * saw + .3 * sawsq));
    } else if (id == 16) {
        env *= .5 * envcurve(m, len, 1.5, 2., .2, .8);
        wave = .4 * (.5 * sawwave(t * y + .1 + .1 * sinewave(2. * t)) + sawwave(t * y + .25) + sawwave(t * y + .2 * sinewave(.5 * t)));
    } else if (id == 17) {
        env *= envcurve(q, 1., .1, .5, .9, .01);
        float fc = 200. + 100. * envcurve(m, len, 1.5, 2.5, .2, 10.);
        wave = .6 * addsaw(t, y, fc, 20., .01, .02, 0., 3.) + .3 * addsaw(t, 1.98 * y, 1.3 * fc, 20., .01, .02, 0., 1.);
    } else if (id == 21) {
        env *= exp(-1.4 * m);
        wave = .7 * pulsewave(y * t, -.4 - .15 * sinewave(.3 * m)) + .5 * detunedsine(y * t, .05 * sinewave(.25 * t));
    } else if (id == 22) {
        env *= exp(-1.4 * m);
        wave = heldbasspair(t, y, q);
    } else if (id == 31) {
        env *= exp(-2.7 * q);
        wave = pulsewave(t * y, .1 + .02 * sinewave(4. * q));
    } else if (id == 80) {
        env *= .3;
        wave = sawwave(t * y);
    } else if (id == 81) {
        env *= envcurve(m, len, .01, 0., 1., 0.);
        wave = .4 * (.5 * sawwave(t * y + .1 + .1 * sinewave(2. * t)) + sawwave(t * y + .24 + .01 * sinewave(4. * m)) + sawwave(t * y + .2 * sinewave(.5 * t)));
    } else if (id == 83) {
        env *= envcurve(m, len, .01, 2., .8, 0.);
        float fc = 80. + 250. * envcurve(m, len, .5, .3, 1., .005);
        wave = crushedfm(g, y) + addsaw(t, y, fc, 50., .01, .016, 3., 50.) + sinewave(.5 * g * y);
    } else if (id == 88) {
        env *= envcurve(m, len, .1, 2., .8, 0.);
        float fc = 80. + 250. * envcurve(m, len, .2, .3, .5, 0.);
        wave = addsaw(t, y, fc, 50., .01, .016, 3., 50.) + .4 * pulsewave(quantize(.505 * y * t, 2048.), .1 + .05 * sinewave(.25 * q));
    }
}

// One melodic note at one sample: t absolute seconds, h the beat in the loop, on and off the note's
// start and end in beats. id -1 is silent; 0 and every id without a rule is a plain sine.
float instrument(float t, float h, float on, float off, int note, int id)
{
    if (note > 100) note = note % 100;
    float m = h - on;
    float len = off - on;
    float q = m / len;
    float g = secperbeat * (h - on);
    float y = notefreq(note);
    float fadeout = ramp(off - h);
    float env = ramp(h - on) * fadeout;
    float wave = clamp(1.1 * sinewave(y * t), -.999, .999);
    if (id == -1) return 0.;
    if (!songvoice(id, t, m, q, g, y, len, env, wave)) bankvoice(id, t, m, q, g, y, len, fadeout, env, wave);
    return clamp(env, 0., 1.) * clamp(wave, -1., 1.);
}

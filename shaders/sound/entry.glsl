// The song's mono value, squashed by tanh, in both channels.
vec2 stereosample(float t)
{
    float s = tanh(song(t));
    return vec2(s, s);
}

// Texel (x, y) of the block is frame x + 512 y; its pair is stored as two unsigned 16-bit codes
// centred on 32768, one byte per channel, low byte first.
void main()
{
    float x = gl_FragCoord.x - .5, y = gl_FragCoord.y - .5;
    float t = iBlockOffset + (x + y * 512.) / iSampleRate;
    vec2 s = iVolume * stereosample(t);
    vec2 u = floor((.5 + .5 * s) * 65536.);
    vec2 lo = mod(u, 256.) / 255., hi = floor(u / 256.) / 255.;
    gl_FragColor = vec4(lo.x, hi.x, lo.y, hi.y);
}

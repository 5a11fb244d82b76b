
// The text cards: one line of text on black, drawn as thin white glyph outlines whose stored
// points show as red dots in white rings; the line wobbles under drifting noise and fades in and
// out within the card's slot.

// The ten texts one after another, as character codes; card k's text runs from cardstart[k - 1]
// up to cardstart[k].
const int cardtext[160] = int[160](
    72, 101, 108, 108, 111, 44, 32, 83, 97, 108, 116, 109, 101, 114, 101, 32, 52,  // Hello, Saltmere 4
    75, 111, 108, 109, 97, 114, 114, 32, 99, 97, 109, 101, 32, 104, 101, 114, 101,  // Kolmarr came here
    116, 111, 32, 112, 97, 114, 116, 121, 32, 119, 105, 116, 104, 32, 121, 111, 117,  // to party with you
    67, 111, 100, 101, 32, 58, 58, 32, 79, 122, 117, 32, 38, 32, 70, 121,  // Code :: Ozu & Fy
    71, 70, 88, 32, 58, 58, 32, 79, 122, 117, 32, 38, 32, 82, 105, 107,  // GFX :: Ozu & Rik
    83, 70, 88, 32, 58, 58, 32, 70, 121,  // SFX :: Fy
    70, 101, 97, 116, 46, 32, 68, 105, 32, 86, 97, 114, 110, 111,  // Feat. Di Varno
    83, 97, 110, 116, 97, 32, 104, 97, 116, 115, 32, 97, 114, 101, 32, 116, 105, 112, 112, 101, 100,  // Santa hats are tipped
    70, 111, 114, 32, 80, 108, 111, 110, 107, 111, 114, 32, 38, 32, 90, 117, 98,  // For Plonkor & Zub
    79, 115, 107, 101, 108, 108, 97, 100, 111, 32, 38, 32, 109, 111, 102, 117);  // Oskellado & mofu
const int cardstart[11] = int[11](0, 17, 34, 51, 67, 83, 92, 106, 127, 144, 160);
// Where the pen starts on the baseline, and the fade window, per card.
const float cardpen[10] = float[10](-.25, -.35, -.3, -.3, -.3, -.1, -.2, -.45, -.35, -.35);
const vec2 cardfade[10] = vec2[10](vec2(1., 5.), vec2(12., 14.), vec2(16., 18.), vec2(51., 53.), vec2(55., 57.),
    vec2(59., 61.), vec2(63., 65.), vec2(97., 99.), vec2(101., 103.), vec2(105., 107.));

// Whether the glyph of code ascii comes near enough to bound, in x, to show there; sets
// glyphsize.x as dglyph would, so that a glyph left unmeasured still moves the pen. Farther than
// reach every outline, ring and dot distance of the glyph exceeds 0.002 + 1.5/H, where it adds
// nothing to the picture, so leaving it out changes no pixel.
bool glyphnear(vec2 bound, int ascii)
{
    float reach = .006 + 1.5 / iResolution.y;
    vec2 range = glyphxrange(ascii);
    return bound.x > range.x - reach && bound.x < range.y + reach;
}

// Draws card k (1 to 10) at uv over the background in col and leaves the result in col.
void textcard(vec2 uv, int k)
{
    vec4 sdf = vec4(1., col);
    float d = 1., dc = 1., dca = 1.;
    vec2 vn = .02 * vec2(valuenoise(2.3 * uv - 2. * vec2(1.5, 2.4) * iTime),
        valuenoise(1.7 * uv - 2.4 * vec2(1.2, 2.1) * iTime));
    size = 1.54;
    carriage = cardpen[k - 1] * c.xy;

    // The text band; the baseline runs along uv.y = -0.05, displaced by the wobble.
    if(abs(uv.x) < 1.5 && abs(uv.y) < .1)
        for(int i = cardstart[k - 1]; i < cardstart[k]; ++i)
        {
            int code = cardtext[i];
            vec2 bound = uv - carriage - vn + .05 * c.yx;
            if(glyphnear(bound, code))
            {
                d = min(d, dglyph(bound, code));
                float d0 = dglyphpts(bound, code);
                dc = min(dc, d0);
                dca = min(dca, stroke(d0, .002));
            }
            carriage += (glyphsize.x + .01) * c.xy;
        }

    // The wobble thins the outline as well as bending it.
    d = stroke(d, .0024) + .1 * length(vn);
    sdf = add(sdf, vec4(d, c.xxx));
    sdf = add(sdf, vec4(dca, c.xxx));
    sdf = add(sdf, vec4(dc, c.xyy));
    col = sdf.yzw * (1. - smoothstep(-1.5 / iResolution.y, 1.5 / iResolution.y, sdf.x))
        * blend(cardfade[k - 1].x, cardfade[k - 1].y, 1.);
}

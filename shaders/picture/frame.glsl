
// The frame: the schedule that picks one row by time, the spiral scene, the logo outro and the
// post pass that every pixel gets last.

// Step of the outro's normal estimate.
const float dx = 1.e-4;

// Share of a pixel inside the signed distance d, smoothed over +-1.5 pixels.
float coverage(float d)
{
    return 1. - smoothstep(-1.5 / iResolution.y, 1.5 / iResolution.y, d);
}

// Row 2: a turning Archimedean spiral under the logo, both red with white rims, over col.
void spiral(vec2 uv)
{
    vec2 vn = .02 * vec2(valuenoise(23. * uv - .5 * vec2(1.5, 2.4) * iTime),
        valuenoise(1.7 * uv - 2.4 * vec2(1.2, 2.1) * iTime));
    float p = 7.5 * (iTime - 6.);
    vec2 q = mat2(cos(p), sin(p), -sin(p), cos(p)) * (uv - vn);
    float ds = dspiral(q, .005, .0004),
        dl = stroke(logo(.6 * uv - .25 * c.xy - vn, .1), .04);
    vec4 sdf = vec4(1., col);
    sdf = add(sdf, vec4(ds, c.xyy));
    sdf = add(sdf, vec4(stroke(ds, .003), c.xxx));
    sdf = add(sdf, vec4(dl, c.xyy));
    sdf = add(sdf, vec4(stroke(dl, .004), c.xxx));
    col = sdf.yzw * coverage(sdf.x) * blend(6., 10., 1.);
}

// The outro's logo outline: both edges of a thick logo stroke, in a bright cycling palette.
vec4 geometry(vec2 x)
{
    return vec4(stroke(stroke(logo(x, .2), .06), .01), 2.5 * stdcolor(1.7 * x));
}

// Direction in which the outline's distance grows, by one-sided differences.
vec2 normal(vec2 x)
{
    float s = geometry(x).x;
    return normalize(vec2(geometry(x + dx * c.xy).x - s, geometry(x + dx * c.yx).x - s));
}

// Five noisy layers painted beneath the record; their colour glows where the record's distance
// meets the noise. The two noises are the same for every layer.
vec4 thick(vec2 x, vec4 sdf, vec2 n)
{
    float n1 = valuenoise((3. + 4. * iScale) * x - 2. - iTime - 1.2),
        n2 = valuenoise(x - 2. - iTime);
    for(int i = 1; i <= 5; ++i)
    {
        float a = sdf.x;
        vec4 layer = vec4(stroke(2. * a * n.x * n.y * n1, .01),
            .003 / abs(a + .2 * n2) * stdcolor(x + .3 * float(i) * c.xx));
        sdf = add(layer, sdf);
    }
    return sdf;
}

// Row 16: the warped logo outline with its glowing layers.
void outro(vec2 uv)
{
    vec2 x = uv + .1 * vec2(valuenoise(uv - 5. * iTime), valuenoise(uv - 2. - 5. * iTime));
    vec4 sdf = thick(x, geometry(x), normal(x));
    col = sdf.yzw * coverage(sdf.x) * blend(111., 126., 1.);
}

// Coverage of the small logo in the top-left corner.
float watermark(vec2 uv)
{
    return coverage(stroke(logo(uv - .45 * c.zx, .02), .005));
}

// The post pass, in place on col: clamp, the watermark over it, then the scan-line tint, which
// is not clamped again.
#define post { col = mix(clamp(col, 0., 1.), c.xxx, watermark(uv)); col += vec3(0., .05, .1) * sin(1050. * uv.y + 5. * iTime); }

// A ray-marched row: when its primary ray misses, the black pixel gets the post pass and is done.
#define marched(row) { if(!row(uv)) { post; fragColor = vec4(col, 1.); return; } }

// The schedule: row r runs while iTime is below rowend[r - 1]; the last row has no end.
const float rowend[16] = float[16](6., 11., 15., 19., 50., 54., 58., 62., 66., 76., 86., 96., 100., 104., 108., 128.);
// The text card of each row, 0 for the rows with other content.
const int rowcard[17] = int[17](1, 0, 2, 3, 0, 4, 5, 6, 7, 0, 0, 0, 8, 9, 10, 0, 0);
const int spiralrow = 2, terrainrow = 5, pillarsrow = 10, latticerow = 11, wallsrow = 12, outrorow = 16;

// The first row whose end lies beyond t; a time equal to an end belongs to the next row.
int rowat(float t)
{
    int row = 1;
    for(int i = 0; i < 16; ++i) row += int(t >= rowend[i]);
    return row;
}

// The row of this frame. A copy of the program built with FIXED_ROW defined draws only that row,
// as a constant the compiler folds; it must be given only frames whose time lies in that row.
int schedulerow()
{
#ifdef FIXED_ROW
    return FIXED_ROW;
#else
    return rowat(iTime);
#endif
}

// One row runs, then the post pass. The cards share one call: every row's code costs time on
// a processor that steps through untaken branches with their pixels masked.
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = fragCoord / iResolution.y - .5;
    int row = schedulerow(), card = rowcard[row - 1];
    if(card > 0) textcard(uv, card);
    else if(row == spiralrow) spiral(uv);
    else if(row == terrainrow) marched(terrain)
    else if(row == pillarsrow) marched(pillars)
    else if(row == latticerow) marched(lattice)
    else if(row == wallsrow) marched(walls)
    else if(row == outrorow) outro(uv);
    post;
    fragColor = vec4(col, 1.);
}

void main()
{
    mainImage(gl_FragColor, gl_FragCoord.xy);
}

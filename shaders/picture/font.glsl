
// The outline font. The blob lies in the font texture, two 16-bit values per texel, low byte
// first; its table lists (code, record index) pairs in ascending code order, and each glyph record
// holds its box offset, the points relative to the box, their on-curve flags and the contour ends.

// Value off of the blob; the 0.05 texel inset keeps the sample inside the texel that holds it.
float rshort(float off)
{
    float hilo = mod(off, 2.), h = off / 2.;
    vec4 texel = texture(iFont, (vec2(mod(h, iFontWidth), floor(h / iFontWidth)) + .05) / iFontWidth);
    vec2 lohi = hilo < .5 ? texel.rg : texel.ba;
    return round(255. * lohi.x + 65280. * lohi.y);
}

// Record index of the glyph of code ascii by scanning the table, -1 if the code is missing.
float findglyphscan(int ascii)
{
    float n = rshort(0.);
    for(float i = 0.; i < n; i += 1.)
        if(int(rshort(1. + 2. * i)) == ascii) return rshort(2. + 2. * i);
    return -1.;
}

// Record index of the glyph of code ascii, -1 if the code is missing. In a table of ascending
// codes without gaps a code sits at its distance from the first code; the scan covers the rest.
float findglyph(int ascii)
{
    float i = float(ascii) - rshort(1.);
    if(i >= 0. && i < rshort(0.) && int(rshort(1. + 2. * i)) == ascii) return rshort(2. + 2. * i);
    return findglyphscan(ascii);
}

// Position of the glyph box's lower-left corner from the glyph origin, in font units.
vec2 glyphoffset(float r)
{
    return (1. - 2. * vec2(rshort(r), rshort(r + 2.))) * vec2(rshort(r + 1.), rshort(r + 3.));
}

// Stored point j of the record at r with n points, in picture units from the glyph origin.
vec2 glyphpoint(float r, float n, vec2 offset, float j)
{
    return (vec2(rshort(r + 5. + j), rshort(r + 6. + n + j)) + offset) / 65536. * size;
}

// Whether stored point j of the record at r with n points is on the curve.
bool glyphoncurve(float r, float n, float j)
{
    return rshort(r + 7. + 2. * n + j) > .5;
}

// Distance from x to the outline of the glyph of code ascii, at most 1; sets glyphsize to the
// extent of the glyph's points. Each contour is walked with a stack of up to three points: two
// on-curve points make a straight segment, on-curve, control, on-curve a quadratic piece, and two
// control points in a row end a piece at their implied midpoint.
float dglyph(vec2 x, int ascii)
{
    if(ascii == 32)
    {
        glyphsize = size * vec2(.02, 1.);
        return 1.;
    }
    float r = findglyph(ascii);
    if(r < 0.) return 1.;

    vec2 offset = glyphoffset(r), pmax = -100. * c.xx, pmin = 100. * c.xx, stack[3];
    float n = rshort(r + 4.), m = rshort(r + 7. + 3. * n), d = 1., first = 0.;
    bool tstack[3];
    for(float i = 0.; i < m; i += 1.)
    {
        float last = rshort(r + 8. + 3. * n + i);
        int stacksize = 0;
        for(float j = first; j <= last; j += 1.)
        {
            stack[stacksize] = glyphpoint(r, n, offset, j);
            tstack[stacksize] = glyphoncurve(r, n, j);
            pmax = max(pmax, stack[stacksize]);
            pmin = min(pmin, stack[stacksize]);
            ++stacksize;
            // After a finished piece its last point is read again as the next piece's first.
            if(stacksize == 2 && tstack[0] && tstack[1])
            {
                d = min(d, lineseg(x, stack[0], stack[1]));
                stacksize = 0;
                j -= 1.;
            }
            else if(stacksize == 3 && tstack[0] && tstack[2])
            {
                d = min(d, spline2(stack[0], stack[1], stack[2], x));
                stacksize = 0;
                j -= 1.;
            }
            else if(stacksize == 3)
            {
                vec2 mid = .5 * (stack[1] + stack[2]);
                d = min(d, spline2(stack[0], stack[1], mid, x));
                pmax = max(pmax, mid);
                pmin = min(pmin, mid);
                stack[0] = mid;
                tstack[0] = true;
                stacksize = 1;
                j -= 1.;
            }
        }
        // Closing back to the first point, which is on the curve: the stack held one on-curve
        // point (a segment follows) or an on-curve point and a control point (a piece).
        stack[stacksize] = glyphpoint(r, n, offset, first);
        if(stacksize == 1) d = min(d, lineseg(x, stack[0], stack[1]));
        else d = min(d, spline2(stack[0], stack[1], stack[2], x));
        first = last + 1.;
    }
    glyphsize = abs(pmax - pmin);
    return d;
}

// Distance from x to the nearest stored point of the glyph of code ascii, less 0.002: the signed
// distance to dots of radius 0.002 around the points. At most 1.
float dglyphpts(vec2 x, int ascii)
{
    float r = findglyph(ascii);
    if(r < 0.) return 1.;
    vec2 offset = glyphoffset(r);
    float n = rshort(r + 4.), d = 1.;
    for(float j = 0.; j < n; j += 1.)
        d = min(d, length(x - glyphpoint(r, n, offset, j)) - .002);
    return d;
}

// The x range of the glyph's stored points, in picture units from the glyph origin, read from the
// x coordinates alone; sets glyphsize.x to the same width as dglyph does (size x 0.02 for the
// space, unchanged for a missing code, whose range is empty).
vec2 glyphxrange(int ascii)
{
    if(ascii == 32)
    {
        glyphsize.x = .02 * size;
        return c.yy;
    }
    float r = findglyph(ascii);
    if(r < 0.) return vec2(100., -100.);
    float offset = glyphoffset(r).x, n = rshort(r + 4.), lo = 100., hi = -100.;
    for(float j = 0.; j < n; j += 1.)
    {
        float px = (rshort(r + 5. + j) + offset) / 65536. * size;
        lo = min(lo, px);
        hi = max(hi, px);
    }
    glyphsize.x = abs(hi - lo);
    return vec2(lo, hi);
}

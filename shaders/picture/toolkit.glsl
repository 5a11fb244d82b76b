
// Hashes. The point is shifted by -1 first, so (1, 1) and (1, 1, 1) hash to exactly 0.
float rand(vec2 x)
{
    return fract(sin(dot(x - c.xx, vec2(12.9898, 78.233))) * 43758.5);
}

float rand(vec3 x)
{
    return fract(sin(dot(x - c.xxx, vec3(12.9898, 78.233, 33.1818))) * 43758.5);
}

// One hash per axis: cells that share a coordinate share that component's jitter.
vec3 rand3(vec3 x)
{
    return vec3(rand(x.xx), rand(x.yy), rand(x.zz));
}

// Rx(p.x) * Ry(p.y) * Rz'(p.z), where Rz' turns the opposite way about z.
// The constructors below take columns.
mat3 rot(vec3 p)
{
    vec3 cs = cos(p), sn = sin(p);
    mat3 rx = mat3(c.xyy, 0., cs.x, sn.x, 0., -sn.x, cs.x),
        ry = mat3(cs.y, 0., -sn.y, c.yxy, sn.y, 0., cs.y),
        rz = mat3(cs.z, -sn.z, 0., sn.z, cs.z, 0., c.yyx);
    return rx * ry * rz;
}

// Cellular noise in space: (border distance, nearest feature point). The border is measured to
// the plane half a unit from the nearest point along each neighbour's direction. rand3 hashes
// each axis alone, so the feature points of the 27 neighbours are made of three rows per axis
// (the cell row before, at and after), hashed once each rather than twice per neighbour. A row
// is y + q plus its jitter, the same expressions a neighbour's point had, so that the compiler
// folds them alike and the bits stay the same.
vec4 vor(vec3 x)
{
    vec3 y = floor(x), pf = c.yyy, qf = c.yyy, rows[3];
    for(int i = -1; i <= 1; ++i)
    {
        vec3 p = y + vec3(i);
        rows[i + 1] = p + rand3(p);
    }
    float dn = 100., b = 10.;
    for(int i = -1; i <= 1; ++i)
        for(int j = -1; j <= 1; ++j)
            for(int k = -1; k <= 1; ++k)
            {
                vec3 q = vec3(i, j, k), p = vec3(rows[i + 1].x, rows[j + 1].y, rows[k + 1].z);
                float d = length(x - p);
                if(d < dn)
                {
                    dn = d;
                    pf = p;
                    qf = q;
                }
            }
    for(int i = -1; i <= 1; ++i)
        for(int j = -1; j <= 1; ++j)
            for(int k = -1; k <= 1; ++k)
            {
                vec3 q = vec3(i, j, k), p = vec3(rows[i + 1].x, rows[j + 1].y, rows[k + 1].z);
                if(q == qf) continue;
                vec3 o = p - pf;
                b = min(b, abs(.5 - dot(x - pf, o) / length(o)));
            }
    return vec4(b, pf);
}

// Cellular noise in the plane: (border distance, nearest feature point). The border is the
// exact distance to the nearest perpendicular bisector.
vec3 vor(vec2 x)
{
    vec2 y = floor(x), pf = c.yy, qf = c.yy;
    float dn = 10., b = 1.;
    for(int i = -1; i <= 1; ++i)
        for(int j = -1; j <= 1; ++j)
        {
            vec2 q = vec2(i, j), p = y + q;
            p += vec2(rand(p), rand(p + c.xx));
            float d = length(x - p);
            if(d < dn)
            {
                dn = d;
                pf = p;
                qf = q;
            }
        }
    for(int i = -1; i <= 1; ++i)
        for(int j = -1; j <= 1; ++j)
        {
            vec2 q = vec2(i, j), p = y + q;
            if(q == qf) continue;
            p += vec2(rand(p), rand(p + c.xx));
            vec2 o = p - pf;
            b = min(b, length(.5 * o - dot(x - pf, o) / dot(o, o) * o));
        }
    return vec3(b, pf);
}

// Value noise in the plane: bilinear between hashed corners, weights not smoothed.
float valuenoise(vec2 x)
{
    vec2 y = floor(x), f = fract(x);
    vec4 v = -1. + 2. * vec4(rand(y), rand(y + c.xy), rand(y + c.yx), rand(y + c.xx));
    return mix(mix(v.x, v.y, f.x), mix(v.z, v.w, f.x), f.y);
}

// Value noise in space: trilinear with smoothstepped weights, along x, then y, then z.
float valuenoise(vec3 x)
{
    vec3 y = floor(x), f = smoothstep(0., 1., fract(x));
    vec4 lo = -1. + 2. * vec4(rand(y), rand(y + c.xyy), rand(y + c.yxy), rand(y + c.xxy)),
        hi = -1. + 2. * vec4(rand(y + c.yyx), rand(y + c.xyx), rand(y + c.yxx), rand(y + c.xxx)),
        ax = mix(vec4(lo.xz, hi.xz), vec4(lo.yw, hi.yw), f.x);
    vec2 ay = mix(ax.xz, ax.yw, f.y);
    return mix(ay.x, ay.y, f.z);
}

// Octaves of value noise from frequency f0, doubling while below f1, amplitudes 1.2 * phi^k.
float mfvaluenoise(vec2 x, float f0, float f1, float phi)
{
    float sum = 0., a = 1.2;
    for(float f = f0; f < f1; f *= 2.)
    {
        sum += a * valuenoise(f * x);
        a *= phi;
    }
    return sum;
}

// Paints the record sda over sdf; the order of calls is the painting order.
vec4 add(vec4 sdf, vec4 sda)
{
    float h = 1.5 / iResolution.y;
    return vec4(min(sdf.x, sda.x), mix(sda.yzw, sdf.yzw, smoothstep(-h, h, sda.x)));
}

// The nearer scene sample; a tie goes to the second.
vec2 add(vec2 sda, vec2 sdb)
{
    return sdb.x <= sda.x ? sdb : sda;
}

float stroke(float d, float w)
{
    return abs(d) - w;
}

float circle(vec2 x, float r)
{
    return length(x) - r;
}

float lineseg(vec2 x, vec2 p1, vec2 p2)
{
    vec2 d = p2 - p1;
    return length(x - mix(p1, p2, clamp(dot(x - p1, d) / dot(d, d), 0., 1.)));
}

// Arc of radius r about the origin between the angles p0 <= p1.
float circlesegment(vec2 x, float r, float p0, float p1)
{
    float p = clamp(atan(x.y, x.x), p0, p1);
    return length(x - r * vec2(cos(p), sin(p)));
}

// The mark: a disc right of the origin, a vertical bar and an arc bulging right to touch it.
float logo(vec2 x, float r)
{
    return min(min(circle(x - r * c.xy, r), lineseg(x, r * c.yz, r * c.yx)),
        circlesegment(x + r * c.xy, r, -.5 * pi, .5 * pi));
}

// Band about the Archimedean spiral radius = a * angle, widening outward by d per radian;
// positive inside the band.
float dspiral(vec2 x, float a, float d)
{
    float r = length(x), p = atan(x.y, x.x),
        n = floor((abs(r - a * p) + d * p) / (2. * pi * a)),
        th = p + (2. * n + 1.) * pi;
    return d * th - abs(r - a * th);
}

float length2(vec2 v)
{
    return dot(v, v);
}

// Distance from x to the quadratic Bezier piece at the parameter t, clamped to the piece.
float dist(vec2 p0, vec2 p1, vec2 p2, vec2 x, float t)
{
    t = clamp(t, 0., 1.);
    float s = 1. - t;
    return length(x - s * s * p0 - 2. * s * t * p1 - t * t * p2);
}

// Unsigned distance to the quadratic Bezier piece p0, p1, p2: the nearest parameter solves a
// cubic, taken in depressed form with one or three real roots.
float spline2(vec2 p0, vec2 p1, vec2 p2, vec2 x)
{
    vec2 bmi = min(p0, min(p1, p2)), bma = max(p0, max(p1, p2));
    if(length2(max(abs(x - .5 * (bmi + bma)) - .5 * (bma - bmi), 0.)) > dmin) return dmin;

    vec2 e = x - p0, f = p2 - 2. * p1 + p0, g = p1 - p0;
    vec3 ai = vec3(3. * dot(g, f), 2. * dot(g, g) - dot(e, f), -dot(e, g)) / dot(f, f);
    float tau = ai.x / 3., p = ai.y - tau * ai.x, q = -tau * (tau * tau + p) + ai.z,
        dis = q * q / 4. + p * p * p / 27.;
    if(dis > 0.)
    {
        vec2 k = -.5 * q + sqrt(dis) * c.xz;
        vec2 u = sign(k) * pow(abs(k), c.xx / 3.);
        return dist(p0, p1, p2, x, u.x + u.y - tau);
    }
    // Rounding can carry the cosine of the triple angle just past 1.
    float fac = sqrt(-4. / 3. * p), arg = acos(clamp(-.5 * q * sqrt(-27. / (p * p * p)), -1., 1.)) / 3.;
    vec3 t = c.zxz * fac * cos(arg + c.xyz * pi / 3.) - tau;
    return min(dist(p0, p1, p2, x, t.x), min(dist(p0, p1, p2, x, t.y), dist(p0, p1, p2, x, t.z)));
}

// Unsigned slab extrusion: the depth inside the 2-D shape within |z| <= h, zero outside it.
float zextrude(float z, float d2d, float h)
{
    vec2 e = vec2(abs(min(d2d, 0.)), abs(z) - h);
    return min(max(e.x, e.y), 0.) + length(max(e, 0.));
}

// Fade window in time: up across tstart +- dt, down across tend +- dt.
float blend(float tstart, float tend, float dt)
{
    return smoothstep(tstart - dt, tstart + dt, iTime) * (1. - smoothstep(tend - dt, tend + dt, iTime));
}

// Cosine palette cycling with time and position.
vec3 stdcolor(vec2 x)
{
    return .5 + .5 * cos(iTime + x.xyx + vec3(0., 2., 4.));
}

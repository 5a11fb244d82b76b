
// Ray-marched scenes: the terrain, the cell pillars, the sphere lattice and the cell walls.
// GLSL 1.30 has no line continuation, so each macro is one line.

// Sphere tracing of the distance function scene from ro along dir, starting d along the ray:
// at most N samples; a distance below eps is a hit. After a hit xc and s are the hit sample and d
// is not advanced by it; after a miss they are the N-th sample and d is past it.
#define raymarch(scene, xc, ro, d, dir, s, N, eps, flag) { flag = false; for(int ri = 0; ri < N; ++ri) { xc = (ro) + d * (dir); s = scene(xc); if(s.x < eps) { flag = true; break; } d += s.x; } }

// raymarch for a ray that can miss only upwards: a point above the height top on a ray that does
// not come down cannot lead to a hit, so the march ends there as a miss. After such a miss xc is
// that point and s and d are from the sample before it.
#define raymarchbelow(scene, xc, ro, d, dir, s, N, eps, flag, top) { flag = false; bool rising = (dir).z >= 0.; for(int ri = 0; ri < N; ++ri) { xc = (ro) + d * (dir); if(rising && xc.z > top) break; s = scene(xc); if(s.x < eps) { flag = true; break; } d += s.x; } }

// One-sided differences, evaluated at xc, then along x, y and z: the last evaluation leaves ind.
#define calcnormal(scene, n, eps, xc) { float sn0 = scene(xc).x; n.x = scene((xc) + (eps) * c.xyy).x; n.y = scene((xc) + (eps) * c.yxy).x; n.z = scene((xc) + (eps) * c.yyx).x; n = normalize(n - sn0); }

// The ray of the picture point uv: the camera's target moved by uv along r and u.
#define camerasetup(camera, ro, r, u, t, uv, dir) { camera(ro, r, u, t); t += (uv).x * r + (uv).y * u; dir = normalize(t - ro); }

// One unit above the ground looking down at 45 degrees; u is as long as the view direction.
void camera1(out vec3 ro, out vec3 r, out vec3 u, out vec3 t)
{
    ro = c.yyx;
    r = c.xyy;
    u = c.yxx;
    t = c.yxy;
}

// camera1 with a unit up vector along y, for the lattice and the walls.
void camera2(out vec3 ro, out vec3 r, out vec3 u, out vec3 t)
{
    camera1(ro, r, u, t);
    u = c.yxy;
}

// Distance along the ray to where it comes down through the plane z = h.
float crossing(float h, vec3 ro, vec3 dir)
{
    return (h - ro.z) / dir.z;
}

// The plane where the pillars' march starts rises with the level.
float pillarplane()
{
    return .5 + .3 * clamp(5. * iScale, 0., 1.);
}

// The terrain's octave gain rises with the level.
float terrainphi()
{
    return .45 + .2 * clamp(3. * iScale, 0., 1.);
}

// The terrain's height sum (five octaves) and hole sum (its first three) in one pass; the same
// arithmetic as mfvaluenoise(x, 2., 40., phi) and mfvaluenoise(x, 2., 10., phi), written out
// because a processor rasteriser does not unroll a loop counted in floats.
vec2 terrainsums(vec2 x, float phi)
{
    float sum = 0., a = 1.2, holes;
    sum += a * valuenoise(2. * x);
    a *= phi;
    sum += a * valuenoise(4. * x);
    a *= phi;
    sum += a * valuenoise(8. * x);
    holes = sum;
    a *= phi;
    sum += a * valuenoise(16. * x);
    a *= phi;
    sum += a * valuenoise(32. * x);
    return vec2(sum, holes);
}

// No height sum exceeds the five octaves' amplitudes, since each value noise lies within [-1, 1];
// the margin covers the reflections' hit threshold and rounding. Above it the terrain's distance
// is larger than the threshold.
float terraintop(float phi)
{
    return 1.2 * (1. + phi + phi * phi + phi * phi * phi + phi * phi * phi * phi) + .01;
}

// Terrain: scrolled, warped value-noise heights with holes where the coarse sum is negative.
vec2 scene(vec3 x)
{
    const float dr = .165, guard = .1 * dr;
    x += .1 * iTime * c.yxy - iNBeats * c.xxy;
    float g = .1 + .05 * iScale, phi = terrainphi();
    vec2 dis = 12. * g * vec2(valuenoise(x - 2. - .2 * iTime), valuenoise(x.xy - 5. - .2 * iTime)),
        sums = terrainsums(x.xy - dis, phi);
    float d = max(x.z - sums.x, -.5 * sums.y);
    return vec2(min(d, guard), 1.);
}

// Cell pillars: warped cells, each with its own height, extruded about a tilted plane, over the
// floor z = 0 (material 2).
vec2 scene2(vec3 x)
{
    const float dr = .065, guard = .1 * dr;
    float g = .1 + .05 * iScale;
    vec2 dis = 12. * g * vec2(valuenoise(x - 2. - .1 * iTime), valuenoise(x.xy - 5. - .1 * iTime));
    vec3 v = vor(7. * x.xy - iNBeats - dis);
    float h = .4 * rand(v.yz + 7. + iNBeats) + .2 * valuenoise(v.yz + 7. + iNBeats) * clamp(5. * iScale, 0., 1.)
            + .1 * valuenoise(v.yz - .4 * iTime),
        w = .15 + .15 * clamp(3. * iScale, 0., 1.),
        d = stroke(zextrude(x.z + .1 - .2 * x.y, stroke(v.x, w), h), .1);
    ind = vec3(v.yz, 0.);
    return add(vec2(min(d, guard), 1.), vec2(x.z, 2.));
}

// The turn of both lattices: the angles grow at 0.05, 0.1 and 0.15 rad/s and jump by 1 per beat.
vec3 turn(vec3 x)
{
    return rot(.05 * vec3(1., 2., 3.) * iTime + iNBeats) * x;
}

// Cut open wherever 0.4 times the fine cells' border distance is below the slit width.
float slits(float border)
{
    return -stroke(.4 * border, .005 + .001 * iScale);
}

// Sphere lattice: slit shells about the unit cells' spheres, nothing within one unit of the origin.
vec2 scene3(vec3 x)
{
    x = turn(x);
    float sd = length(mod(x, 1.) - .5) - .5;
    vec4 w = vor(2. * x - (.2 + .1 * iScale) * valuenoise(x.xy - 2. - iTime));
    ind = sd + .1 * w.yzw;
    float d = max(1. - length(x), max(slits(w.x), stroke(sd, .1)));
    return vec2(abs(d) - .001, 1.);
}

// Cell walls: slabs about the coarse cells' borders, slit along the fine cells' borders.
vec2 scene4(vec3 x)
{
    x = turn(x);
    float nv = valuenoise(x.xy - 2. - iTime);
    vec4 v = vor(.5 * x - (.1 + .05 * iScale) * nv), w = vor(2. * x - (.2 + .1 * iScale) * nv);
    ind = v.yzw + .1 * w.yzw;
    float d = max(slits(w.x), stroke(v.x, .1));
    return vec2(abs(d) - .001, 1.);
}

// (rev, ln) at the hit x with unit normal n, seen from ro along dir. The light point l = x + o
// enters as it is, neither normalised nor turned into a direction. A ray that starts inside the
// terrain hits at ro itself, where x - ro has no direction: the view is then the ray's own.
vec2 lightterms(vec3 x, vec3 n, vec3 ro, vec3 dir, vec3 o)
{
    vec3 l = x + o, re = normalize(reflect(-l, n)), v = x == ro ? dir : normalize(x - ro);
    return vec2(abs(dot(re, v)), abs(dot(l, n)));
}

// The white highlight broadens with the level: exponent 4 in silence, 1.3 at a level of 0.9.
float highlight()
{
    return 2. * (2. - 1.5 * clamp(iScale, 0., 1.));
}

// Ambient and diffuse in the tinted palette, the highlight in the colour shine and two palette lobes.
vec3 lit(vec3 c1, vec3 tint, vec3 shine, float rev, float ln)
{
    vec3 colour = .1 * c1 * tint + .2 * c1 * tint * ln + shine * pow(rev, highlight())
        + 2. * c1 * pow(rev, 8.) + 3. * c1 * pow(rev, 16.);
    return clamp(.33 * colour, 0., 1.);
}

// Shading of the terrain and the pillars: material 1 lit, material 2 the bare palette, else black.
vec3 color(float rev, float ln, float index, vec3 x)
{
    vec3 c1 = stdcolor(x.xy + .5 * rand(ind.xy + 17.) + iNBeats);
    if(index == 1.) return lit(c1, c.xxx, c.xxx, rev, ln);
    if(index == 2.) return c1;
    return c.yyy;
}

// Shading of the lattice and the walls: a reddish palette that follows the screen position.
vec3 tinted(vec2 lt, vec2 uv)
{
    vec3 c1 = stdcolor(uv + .5 * ind.x + iNBeats);
    return lit(c1, vec3(1., .3, .3), vec3(1., 1., .1), lt.x, lt.y);
}

// Row 5. False when the primary ray misses; otherwise col holds the hit and two reflections. A
// reflection that misses reads nothing of its march, so it may end above the terrain's top.
bool terrain(vec2 uv)
{
    const vec3 o = 2. * c.yyx;
    float top = terraintop(terrainphi());
    vec3 ro, r, u, t, dir, x, n;
    vec2 s;
    bool hit;
    camerasetup(camera1, ro, r, u, t, uv, dir);
    float d = crossing(1., ro, dir);
    raymarch(scene, x, ro, d, dir, s, 300, 1.e-4, hit);
    if(!hit) return false;
    calcnormal(scene, n, 1.e-3, x);
    vec2 lt = lightterms(x, n, ro, dir, o);
    col = color(lt.x, lt.y, s.y, x);
    for(int k = 0; k < 2; ++k)
    {
        dir = normalize(reflect(dir, n));
        ro = x;
        d = .5;
        raymarchbelow(scene, x, ro, d, dir, s, 300, 5.e-3, hit, top);
        if(!hit) break;
        calcnormal(scene, n, 1.e-3, x);
        lt = lightterms(x, n, ro, dir, o);
        col = mix(col, color(lt.x, lt.y, s.y, x), .7 - .2 * float(k));
    }
    return true;
}

// Row 10. As the terrain with three short reflections, then darkened with the depth of the last
// point marched.
bool pillars(vec2 uv)
{
    const vec3 o = 2. * c.yyx;
    vec3 ro, r, u, t, dir, x, n;
    vec2 s;
    bool hit;
    camerasetup(camera1, ro, r, u, t, uv, dir);
    float d = crossing(pillarplane(), ro, dir);
    raymarch(scene2, x, ro, d, dir, s, 250, 1.e-4, hit);
    if(!hit) return false;
    calcnormal(scene2, n, 1.e-3, x);
    vec2 lt = lightterms(x, n, ro, dir, o);
    col = color(lt.x, lt.y, s.y, x);
    for(int k = 0; k < 3; ++k)
    {
        dir = normalize(reflect(dir, n));
        ro = x;
        d = .005;
        raymarch(scene2, x, ro, d, dir, s, 35, 5.e-4, hit);
        if(!hit) break;
        calcnormal(scene2, n, 1.e-3, x);
        lt = lightterms(x, n, ro, dir, o);
        col = mix(col, color(lt.x, lt.y, s.y, x), .7 - .2 * float(k));
    }
    col = mix(col, c.yyy, tanh(.2 * abs(x.y + x.z)));
    return true;
}

// Row 11. One hit, no reflections.
bool lattice(vec2 uv)
{
    vec3 ro, r, u, t, dir, x, n;
    vec2 s;
    bool hit;
    camerasetup(camera2, ro, r, u, t, uv, dir);
    float d = 1.;
    raymarch(scene3, x, ro, d, dir, s, 80, 1.e-4, hit);
    if(!hit) return false;
    calcnormal(scene3, n, 5.e-3, x);
    col = tinted(lightterms(x, n, ro, dir, c.xxx), uv);
    return true;
}

// Row 12. One hit, no reflections.
bool walls(vec2 uv)
{
    vec3 ro, r, u, t, dir, x, n;
    vec2 s;
    bool hit;
    camerasetup(camera2, ro, r, u, t, uv, dir);
    float d = 1.;
    raymarch(scene4, x, ro, d, dir, s, 80, 1.e-4, hit);
    if(!hit) return false;
    calcnormal(scene4, n, 5.e-3, x);
    col = tinted(lightterms(x, n, ro, dir, c.xxx), uv);
    return true;
}

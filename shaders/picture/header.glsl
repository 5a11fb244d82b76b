#version 130
// The picture program: one pixel of one frame of the show.

uniform float iTime;
uniform vec2 iResolution;
uniform sampler2D iFont;
uniform float iFontWidth;
uniform float iScale;
uniform float iNBeats;

const vec3 c = vec3(1., 0., -1.);
const float pi = acos(-1.);

// Per-pixel globals; every pixel starts from these values.
float size = 1.;
float dmin = 1.;
vec2 carriage = c.yy;
vec2 glyphsize = c.yy;
vec3 col = c.yyy;
vec3 ind = c.yyy;

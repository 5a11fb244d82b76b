#version 130
// The sound program: every texel of a 512 x 512 block is one stereo sample frame.

uniform float iVolume;
uniform float iSampleRate;
uniform float iBlockOffset;

// Switches for listening to parts of the mix.
#ifndef DEBUG_ONLY_DRUMS
#define DEBUG_ONLY_DRUMS false
#endif
#ifndef DEBUG_ONLY_MELO
#define DEBUG_ONLY_MELO false
#endif
#ifndef DEBUG_ONLY_TRACK
#define DEBUG_ONLY_TRACK -1
#endif

const float PI = radians(180.);

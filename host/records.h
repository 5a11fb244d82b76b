// The host's three records. Each has exactly one static instance (records.cpp), which the
// routines read and write directly.
#pragma once

#include <cstdint>

#include "gl.h"

// The fixed settings of the show, which the show itself never changes. The render size is set
// before start-up by drift-capture and drift-studio (--size), and between frames by the web page,
// which fits it to the GPU.
struct Settings {
    std::int32_t renderWidth = 1920;
    std::int32_t renderHeight = 1080;
    double runLimit = 180.0;
    std::int32_t sampleRate = 44100;
    std::int32_t channelCount = 2;
    double audioLength = 134.16;
    std::int32_t blockSize = 512 * 512;
};

// Everything that changes while the program runs; all zero at load.
struct RunState {
    float beatCounter;
    double startTime;
    double currentTime;
    float levelHistory[3];
    std::int32_t sampleFrameCount;
    std::uint8_t* sampleBuffer;
    GLuint fontTexture;
    GLint locNBeats;
    GLint locScale;
    GLint locVolume;
    GLint locSampleRate;
    GLint locBlockOffset;
    GLuint soundProgram;
    GLint locFontWidth;
    GLint locFont;
    GLint locResolution;
    GLint locTime;
    GLuint pictureProgram;
};

// The OpenGL entry points beyond version 1.1, resolved by name once the context is current.
struct GlEntryPoints {
    PfnGetShaderiv glGetShaderiv;
    PfnGetShaderInfoLog glGetShaderInfoLog;
    PfnCreateShader glCreateShader;
    PfnCreateProgram glCreateProgram;
    PfnShaderSource glShaderSource;
    PfnCompileShader glCompileShader;
    PfnAttachShader glAttachShader;
    PfnLinkProgram glLinkProgram;
    PfnUseProgram glUseProgram;
    PfnGetUniformLocation glGetUniformLocation;
    PfnUniform2f glUniform2f;
    PfnUniform1f glUniform1f;
    PfnGenFramebuffers glGenFramebuffers;
    PfnBindFramebuffer glBindFramebuffer;
    PfnFramebufferTexture2D glFramebufferTexture2D;
    PfnActiveTexture glActiveTexture;
    PfnUniform1i glUniform1i;
};

extern Settings settings;
extern RunState runState;
extern GlEntryPoints gl;

// The browser tests' probe: the page's own platform and renderer with entries that let a test
// page run the core's steps one at a time and read what they made (the sample buffer, program
// reports, frames, the level meter), in place of the page's Start button.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "records.h"
#include "resources.h"
#include "ticks.h"

constexpr GLenum GL_LINK_STATUS = 0x8B82;

extern "C" {
void glGetProgramiv(GLuint program, GLenum name, GLint* value);
void glGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log);
void glGetAttachedShaders(GLuint program, GLsizei most, GLsizei* count, GLuint* shaders);
void glGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log);
void glGetShaderiv(GLuint shader, GLenum name, GLint* value);
}

namespace {

constexpr GLsizei logSize = 4096;
constexpr const char* onlyInstruments = "#define DEBUG_ONLY_MELO true\n";

LiveTicks ticks;
std::string report;
std::vector<std::uint8_t> pixels;

std::string shaderLog(GLuint shader) {
    char log[logSize] = {};
    glGetShaderInfoLog(shader, logSize, nullptr, log);
    return log;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') out += '\\';
        if (ch == '\n') out += "\\n";
        else out += ch;
    }
    return out;
}

// The sound program again with the switch that leaves the drums out, after the version line.
std::string instrumentsOnlySource() {
    const std::string text = soundSource;
    const std::size_t lineEnd = text.find('\n') + 1;
    return text.substr(0, lineEnd) + onlyInstruments + text.substr(lineEnd);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void probeOpen(int width, int height) {
    settings.renderWidth = width;
    settings.renderHeight = height;
    openShowContext(nullptr);
}

EMSCRIPTEN_KEEPALIVE int probePrecompute() {
    precomputeSound();
    return runState.sampleFrameCount;
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* probeSampleBuffer() {
    return runState.sampleBuffer;
}

// Compile and link status with every log of the sound (0) or picture (1) program, as JSON.
EMSCRIPTEN_KEEPALIVE const char* probeProgramReport(int picture) {
    const GLuint program = picture ? runState.pictureProgram : runState.soundProgram;
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    GLuint shaders[2] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 2, &count, shaders);
    char programLog[logSize] = {};
    glGetProgramInfoLog(program, logSize, nullptr, programLog);
    report = "{\"linked\":" + std::to_string(linked) + ",\"programLog\":\"" + escaped(programLog) + "\",\"shaders\":[";
    for (GLsizei i = 0; i < count; ++i) {
        GLint compiled = 0;
        glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &compiled);
        report += std::string(i ? "," : "") + "{\"compiled\":" + std::to_string(compiled) + ",\"log\":\"" +
                  escaped(shaderLog(shaders[i])) + "\"}";
    }
    report += "]}";
    return report.c_str();
}

// Renders block b of the instruments-only mix into a buffer of its own and returns its frames.
EMSCRIPTEN_KEEPALIVE std::uint8_t* probeInstrumentsOnlyBlock(int block) {
    std::uint8_t* const whole = runState.sampleBuffer;
    const std::string source = instrumentsOnlySource();
    buildProgram(source.c_str(), ProgramKind::Sound);
    lookUpSoundUniforms();
    beginSoundBlocks();
    renderSoundBlock(block);
    endSoundBlocks();
    std::uint8_t* const only = runState.sampleBuffer + static_cast<std::size_t>(block) * settings.blockSize * 4;
    runState.sampleBuffer = whole;
    return only;
}

EMSCRIPTEN_KEEPALIVE void probePreparePicture() {
    preparePicture();
    startPlayback();
}

// The frame at `time` as the page draws it, read back as RGBA, the bottom row first.
EMSCRIPTEN_KEEPALIVE std::uint8_t* probeFrame(double time) {
    ticks.prepareFrame(time);
    runState.currentTime = runState.startTime + time;
    renderFrame();
    pixels.resize(static_cast<std::size_t>(settings.renderWidth) * settings.renderHeight * 4);
    glReadPixels(0, 0, settings.renderWidth, settings.renderHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels.data();
}

// The level meter as the frame at `time` leaves it: iScale, then iNBeats from probeBeats.
EMSCRIPTEN_KEEPALIVE float probeLevel(double time) {
    ticks.prepareFrame(time);
    measureLevel(time);
    return levelScale();
}

EMSCRIPTEN_KEEPALIVE float probeBeats() {
    return runState.beatCounter;
}

}  // extern "C"

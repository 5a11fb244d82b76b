// Building the two fragment programs, their compile report, uniform look-ups and the font texture.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core.h"
#include "platform.h"
#include "records.h"
#include "resources.h"

namespace {

constexpr GLsizei logBufferSize = 1024;

}  // namespace

GLuint buildProgram(const char* source, ProgramKind kind) {
    const ProgramBuild build = startProgramBuild(source, kind);
    finishProgramBuild(build);
    return build.program;
}

// Compile and link only: a driver may go on with the work in the background, and nothing here
// waits for it, so a host can keep drawing until the build is done.
ProgramBuild startProgramBuild(const char* source, ProgramKind kind) {
    const GLint length = static_cast<GLint>(std::strlen(source));
    const GLuint shader = gl.glCreateShader(GL_FRAGMENT_SHADER);
    const GLuint program = gl.glCreateProgram();
    (kind == ProgramKind::Sound ? runState.soundProgram : runState.pictureProgram) = program;
    gl.glShaderSource(shader, 1, &source, &length);
    gl.glCompileShader(shader);
    gl.glAttachShader(program, shader);
    platformAttachVertexStage(program);
    gl.glLinkProgram(program);
    return {kind, shader, program};
}

// The compile report (the first status query, which waits for the driver), "sfx_debugged" for the
// sound program, and the program made current.
void finishProgramBuild(const ProgramBuild& build) {
    reportShaderCompile(build.shader);
    if (build.kind == ProgramKind::Sound) std::printf("sfx_debugged");
    gl.glUseProgram(build.program);
}

void reportShaderCompile(GLuint shader) {
    std::printf("debugging shader.\n");
    GLint status = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 1) {
        std::printf("shader compilation successful.\n");
        return;
    }
    std::printf("FAILED.\n");
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::printf("log length: %d\n", length);
    char log[logBufferSize] = {};
    gl.glGetShaderInfoLog(shader, std::min(length, logBufferSize), nullptr, log);
    std::printf("error: %s\n", log);
}

void lookUpSoundUniforms() {
    const GLuint program = runState.soundProgram;
    runState.locSampleRate = gl.glGetUniformLocation(program, "iSampleRate");
    runState.locBlockOffset = gl.glGetUniformLocation(program, "iBlockOffset");
    runState.locVolume = gl.glGetUniformLocation(program, "iVolume");
}

void lookUpPictureUniforms() {
    const GLuint program = runState.pictureProgram;
    runState.locTime = gl.glGetUniformLocation(program, "iTime");
    runState.locResolution = gl.glGetUniformLocation(program, "iResolution");
    runState.locFont = gl.glGetUniformLocation(program, "iFont");
    runState.locFontWidth = gl.glGetUniformLocation(program, "iFontWidth");
    runState.locScale = gl.glGetUniformLocation(program, "iScale");
    runState.locNBeats = gl.glGetUniformLocation(program, "iNBeats");
    gl.glUseProgram(runState.pictureProgram);
    glViewport(0, 0, settings.renderWidth, settings.renderHeight);
}

void uploadFontTexture() {
    const int width = fontTextureWidth();
    std::printf("font texture width is: %d\n", width);
    glGenTextures(1, &runState.fontTexture);
    glBindTexture(GL_TEXTURE_2D, runState.fontTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, width, 0, GL_RGBA, GL_UNSIGNED_BYTE, fontBlob);
}

// The blob is padded to exactly W × W texels of 4 bytes.
int fontTextureWidth() {
    static const int width = [] {
        int w = 0;
        while (static_cast<std::size_t>(w + 1) * static_cast<std::size_t>(w + 1) * 4 <= fontBlobSize) ++w;
        return w;
    }();
    return width;
}

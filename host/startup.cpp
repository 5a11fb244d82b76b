// runDemo: the whole start-up in one straight sequence, then the message loop.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "fatal.h"
#include "platform.h"
#include "records.h"
#include "resources.h"

namespace {

template <typename Entry>
void resolve(Entry& slot, const char* name) {
    slot = reinterpret_cast<Entry>(platformProcAddress(name));
    if (!slot) fatal(Fatal::MissingEntryPoint, name);
}

// Parses the leading "major.minor" of a GL version string; 0 when there is none.
int versionNumber(const char* text) {
    if (!text) return 0;
    while (*text && (*text < '0' || *text > '9')) ++text;
    char* rest = nullptr;
    const long major = std::strtol(text, &rest, 10);
    const long minor = (rest && *rest == '.') ? std::strtol(rest + 1, nullptr, 10) : 0;
    return static_cast<int>(major * 100 + (minor < 10 ? minor * 10 : minor));
}

}  // namespace

#define RESOLVE(name) resolve(gl.name, #name)

void resolveGlEntryPoints() {
    RESOLVE(glGetShaderiv);
    RESOLVE(glGetShaderInfoLog);
    RESOLVE(glCreateShader);
    RESOLVE(glCreateProgram);
    RESOLVE(glShaderSource);
    RESOLVE(glCompileShader);
    RESOLVE(glAttachShader);
    RESOLVE(glLinkProgram);
    RESOLVE(glUseProgram);
    RESOLVE(glGetUniformLocation);
    RESOLVE(glUniform2f);
    RESOLVE(glUniform1f);
    RESOLVE(glGenFramebuffers);
    RESOLVE(glBindFramebuffer);
    RESOLVE(glFramebufferTexture2D);
    RESOLVE(glActiveTexture);
    RESOLVE(glUniform1i);
}

#undef RESOLVE

void requireOpenGl30() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    if (versionNumber(version) >= 300 && versionNumber(glsl) >= 130) return;
    char found[256];
    std::snprintf(found, sizeof found, "OpenGL %s with GLSL %s", version ? version : "(none)", glsl ? glsl : "(none)");
    fatal(Fatal::OldOpenGl, found);
}

void handleTimerTick() {
    runState.currentTime = readClock();
    renderFrame();
    platformSwapBuffers();
}

// Console, window and a current context with its entry points.
void openShowContext(void* instance) {
    platformOpenConsole();
    platformOpenWindow(instance);
    requireOpenGl30();
    resolveGlEntryPoints();
}

// The sound program built and the whole piece rendered into the sample buffer.
void precomputeSound() {
    buildProgram(soundSource, ProgramKind::Sound);
    lookUpSoundUniforms();
    renderSoundBlocks();
}

// The picture program built and current, and the font texture on unit 0.
void preparePicture() {
    buildProgram(pictureSource, ProgramKind::Picture);
    lookUpPictureUniforms();
    uploadFontTexture();
}

// The timer is armed last: the window's events are handled between the precompute's blocks, and a
// tick handled then would draw a frame before the start stamp, which the run limit would end.
int runDemo(void* instance, void*, char*, int) {
    openShowContext(instance);
    precomputeSound();
    preparePicture();
    startPlayback();
    platformArmTimer();
    return platformRunMessageLoop();
}

// The core routines of the host. They work on the records directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl.h"

enum class ProgramKind { Sound, Picture };

// Start-up and the timer tick. runDemo is the whole sequence; the offline tools and the tests
// take its steps one by one.
int runDemo(void* instance, void* previousInstance, char* commandLine, int showCommand);
void openShowContext(void* instance);
void resolveGlEntryPoints();
void requireOpenGl30();
void precomputeSound();
void preparePicture();
void handleTimerTick();

// Programs and the font texture. buildProgram is startProgramBuild then finishProgramBuild; a host
// that must stay responsive while the driver compiles calls the two itself, apart.
struct ProgramBuild {
    ProgramKind kind;
    GLuint shader;
    GLuint program;
};

GLuint buildProgram(const char* source, ProgramKind kind);
ProgramBuild startProgramBuild(const char* source, ProgramKind kind);
void finishProgramBuild(const ProgramBuild& build);
void reportShaderCompile(GLuint shader);
void lookUpSoundUniforms();
void lookUpPictureUniforms();
void uploadFontTexture();

// Sound precompute and playback.
// The render blocks that hold the settings' audio length, or `audioLength` seconds of music.
std::int32_t soundBlockCount();
std::int32_t soundBlockCount(double audioLength);
bool isSoftwareRenderer(const char* renderer);
void renderSoundBlocks();
std::int32_t beginSoundBlocks();
void renderSoundBlock(std::int32_t block);
void endSoundBlocks();
std::size_t soundBufferBytes();
void bindSoundBlockTarget();
void renderSoundBlockInto(std::int32_t block, std::uint8_t* frames);
// A block in strips, for a host that draws a little of it between its frames: strip s (from 0) of
// the block into the block's own frames at `blockFrames`, the same bytes as the whole block's draw.
int soundStripsPerBlock();
void renderSoundStripInto(std::int32_t block, int strip, std::uint8_t* blockFrames);
void startPlayback();

// Frames.
double readClock();
void renderFrame();
void setPictureUniforms(double elapsed);
float levelScale();
void drawFullScreenQuad();
void measureLevel(double elapsed);

// The GLSL harness: compiles the project's own shader files with a small test entry on the
// headless platform, evaluates shader functions on tables of inputs (one input per texel) and
// renders real picture frames into a float target. It needs no test framework: what goes wrong
// goes to reportFailure, which the tests and the benchmarks each supply.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

using Vec4 = std::array<float, 4>;

// A file that cannot be read, a program that does not build: a failed test in the tests
// (failure_gtest.cpp), the message and exit code 1 in the benchmarks (failure_exit.cpp).
void reportFailure(const std::string& message);

// Opens the headless GL context and resolves the entry points, once per process.
void openContext();

// The text of a shader file, path relative to shaders/ (for example "sound/synth.glsl").
std::string readShader(const std::string& relative);

// A program's files ("sound" or "picture") in the order the build joins them, relative to
// shaders/: all of them, those up to and including the one named `last` (for example "cards"),
// and those after it.
std::vector<std::string> programFiles(const std::string& program);
std::vector<std::string> filesThrough(const std::string& program, const std::string& last);
std::vector<std::string> filesAfter(const std::string& program, const std::string& last);
// The files' texts one after the other.
std::string joined(const std::vector<std::string>& files);

// Joins the files (relative to shaders/, in order; the first starts with "#version 130"),
// inserts `defines` right after the version line, appends `entry` and the harness main.
// `entry` must define `vec4 evaluate(vec4 a)`. A compile or link failure is reported with the log
// and returns 0.
unsigned compile(const std::vector<std::string>& files, const std::string& entry, const std::string& defines = "");

// Evaluates `evaluate` of a compiled program for each input and returns the results.
std::vector<Vec4> evaluate(unsigned program, const std::vector<Vec4>& inputs);

// Uniforms of a compiled program (made current by the call).
void setUniform(unsigned program, const char* name, float value);
void setUniform(unsigned program, const char* name, float x, float y);

// Binds the real font texture (from the embedded blob) to unit 0 and sets iFont and iFontWidth.
void bindFont(unsigned program);

// The inputs of one picture frame.
struct FrameInputs {
    float time = 0.0f;
    float scale = 0.0f;
    float beats = 0.0f;
};

// A frame as 32-bit float RGBA, rows from the bottom, not clamped.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;
    const float* pixel(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// The picture program exactly as the executable holds it, built once.
unsigned pictureProgram();
// Compiles a whole fragment program text (for example a variant of the picture program).
unsigned compileText(const std::string& text);
// Renders one frame of `program` (a full picture program with `main`) at width × height, with
// iResolution = (width, height) and the font bound.
Image renderFrame(unsigned program, int width, int height, const FrameInputs& inputs);
// Writes an image as an 8-bit PNG (clamped), for review images.
bool writePng(const Image& image, const std::string& path);

// Renders sound block `block` of the current sound program (its uniforms looked up) in one
// full-screen draw into a 512 × 512 RGBA target of its own, and reads it back as signed bytes into
// `out` (262,144 frames): the reference for the precompute, which draws each block in strips.
void renderSoundBlockInOneDraw(std::int32_t block, std::uint8_t* out);

}  // namespace harness

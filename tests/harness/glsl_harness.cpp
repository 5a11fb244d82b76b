/*
 * Runs GLSL through OpenGL and hands the results back to C++ as floats or signed bytes. Shader
 * files are joined into one text, compiled, and drawn as a full-screen quad into an offscreen
 * target that is then read back. The functions share one GL context and its current program,
 * texture units and framebuffer binding: unit 0 carries the font, unit 1 the input table and unit
 * 2 the float target. For program 0, the handle of a failed build, evaluate and renderFrame return
 * empty results.
 */
#include "glsl_harness.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core.h"
#include "lib/png_file.h"
#include "offscreen/program_link.h"
#include "platform.h"
#include "records.h"
#include "resources.h"
#include "shader_order.h"

namespace harness {
namespace {

constexpr GLenum GL_FLOAT = 0x1406;
constexpr GLint GL_RGBA32F = 0x8814;
constexpr GLenum GL_TEXTURE1 = 0x84C1;
constexpr GLenum GL_TEXTURE2 = 0x84C2;
constexpr int inputRowLength = 256;
constexpr GLsizei soundBlockSide = 512;

extern "C" void glDeleteTextures(GLsizei count, const GLuint* textures);

using PfnDeleteFramebuffers = void (*)(GLsizei, const GLuint*);
// Null until openContext resolves it, so no FloatTarget may be destroyed before the context is
// open.
PfnDeleteFramebuffers deleteFramebuffers = nullptr;

// Appended after the entry, because main calls its `evaluate`. gl_FragCoord lies at pixel centres,
// so (3.5, 0.5) truncates to texel (3, 0): each output pixel reads the input at its own position.
const char* const harnessMain = R"(
uniform sampler2D harnessInput;
void main()
{
    gl_FragColor = evaluate(texelFetch(harnessInput, ivec2(gl_FragCoord.xy), 0));
}
)";

// GLSL wants #version ahead of any other directive or code, so the defines go in behind that line,
// not in front of the text.
std::string insertAfterFirstLine(const std::string& text, const std::string& insert) {
    if (insert.empty()) return text;
    const std::size_t lineEnd = text.find('\n');
    return text.substr(0, lineEnd + 1) + insert + "\n" + text.substr(lineEnd + 1);
}

// A float RGBA texture attached to a new framebuffer, bound while it lives.
struct FloatTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    FloatTarget(int width, int height);
    ~FloatTarget();
};

// A new nearest-filtered texture as the colour of a new framebuffer, which is left bound.
GLuint makeTextureTarget(GLint internalFormat, GLenum type, int width, int height, GLuint& texture) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return framebuffer;
}

// The target's texture lives on unit 2, so that the font texture stays bound on unit 0.
FloatTarget::FloatTarget(int width, int height) {
    gl.glActiveTexture(GL_TEXTURE2);
    framebuffer = makeTextureTarget(GL_RGBA32F, GL_FLOAT, width, height, texture);
    gl.glActiveTexture(GL_TEXTURE0);
}

// Framebuffer 0 is bound again before the deletion. Pixels must have been read back by then, as
// the texture goes too.
FloatTarget::~FloatTarget() {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    deleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

// Draws with whatever program and framebuffer are current, so the caller sets both first. The
// result holds four floats per pixel, bottom row first.
std::vector<float> drawAndRead(int width, int height) {
    glViewport(0, 0, width, height);
    drawFullScreenQuad();
    glFlush();
    std::vector<float> result(static_cast<std::size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, result.data());
    return result;
}

// An 8-bit RGBA target of one sound block, made once and left bound while it is drawn into.
GLuint soundBlockTarget() {
    static GLuint framebuffer = 0;
    static GLuint texture = 0;
    if (!framebuffer) framebuffer = makeTextureTarget(GL_RGBA, GL_BYTE, soundBlockSide, soundBlockSide, texture);
    return framebuffer;
}

}  // namespace

void renderSoundBlockInOneDraw(std::int32_t block, std::uint8_t* out) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, soundBlockTarget());
    gl.glUseProgram(runState.soundProgram);
    glViewport(0, 0, soundBlockSide, soundBlockSide);
    gl.glUniform1f(runState.locVolume, 1.0f);
    gl.glUniform1f(runState.locSampleRate, static_cast<float>(settings.sampleRate));
    // The block's start time in seconds. The division is done in double and narrowed once: with a
    // block size of 262,144 and a rate of 44,100, block 1 would start at about 5.944.
    gl.glUniform1f(runState.locBlockOffset,
                   static_cast<float>(static_cast<double>(block * settings.blockSize) / settings.sampleRate));
    drawFullScreenQuad();
    glFlush();
    platformReadSignedBytes(0, 0, soundBlockSide, soundBlockSide, out);
    gl.glUseProgram(0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void openContext() {
    static bool open = false;
    if (open) return;
    open = true;
    settings.renderWidth = 64;
    settings.renderHeight = 64;
    openShowContext(nullptr);
    // Entry points are looked up only once the context exists.
    deleteFramebuffers = reinterpret_cast<PfnDeleteFramebuffers>(platformProcAddress("glDeleteFramebuffers"));
    // Rows of RGBA floats are multiples of 16 bytes long, so an alignment of 4 adds no padding and
    // the vectors can be indexed as tightly packed.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

std::string readShader(const std::string& relative) {
    std::ifstream file(std::string(DRIFT_SOURCE_DIR) + "/shaders/" + relative, std::ios::binary);
    if (!file.good()) reportFailure("cannot read shaders/" + relative);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> programFiles(const std::string& program) {
    std::vector<std::string> files;
    // Generic, so that it takes either name list whatever its type; "synth" in "sound" becomes
    // "sound/synth.glsl".
    const auto add = [&](const auto& names) {
        for (const char* name : names) files.push_back(program + "/" + name + ".glsl");
    };
    if (program == "sound") add(soundShaderFiles);
    else if (program == "picture") add(pictureShaderFiles);
    else reportFailure("no program " + program);
    return files;
}

namespace {

// The iterator points into the caller's `files`, which must outlive it. If reportFailure returns,
// an unknown name yields the end: filesThrough then gives the whole program and filesAfter
// nothing.
std::vector<std::string>::const_iterator afterFile(const std::vector<std::string>& files, const std::string& program,
                                                   const std::string& last) {
    const auto found = std::find(files.begin(), files.end(), program + "/" + last + ".glsl");
    if (found == files.end()) reportFailure("the " + program + " program has no file " + last);
    return found == files.end() ? found : found + 1;
}

}  // namespace

std::vector<std::string> filesThrough(const std::string& program, const std::string& last) {
    const std::vector<std::string> files = programFiles(program);
    return {files.begin(), afterFile(files, program, last)};
}

std::vector<std::string> filesAfter(const std::string& program, const std::string& last) {
    const std::vector<std::string> files = programFiles(program);
    return {afterFile(files, program, last), files.end()};
}

std::string joined(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) text += readShader(file);
    return text;
}

// Opens the context itself, so callers may compile before anything else has touched GL.
unsigned compileText(const std::string& text) {
    openContext();
    const ProgramLink link = compileAndLinkFragment(text);
    if (!link.ok()) reportFailure("program does not build:\n" + link.log);
    return link.program;
}

unsigned compile(const std::vector<std::string>& files, const std::string& entry, const std::string& defines) {
    return compileText(insertAfterFirstLine(joined(files), defines) + "\n" + entry + harnessMain);
}

// Lays the inputs out as a float texture, draws one pixel per input into a target of the same
// size, and reads the pixels back in the same order. Uniforms set on the program beforehand stay
// in force.
std::vector<Vec4> evaluate(unsigned program, const std::vector<Vec4>& inputs) {
    openContext();
    if (program == 0 || inputs.empty()) return {};
    const int count = static_cast<int>(inputs.size());
    // 300 inputs give a width of 256 and a height of (300 + 255) / 256 = 2; 3 inputs give 3 × 1. A
    // table of several rows is always full width, so input i sits at texel (i % 256, i / 256) and
    // at float 4 * i.
    const int width = std::min(count, inputRowLength);
    const int height = (count + inputRowLength - 1) / inputRowLength;
    // Zeros fill the unused end of the last row, 212 texels for 300 inputs; their results are
    // drawn but not copied out.
    std::vector<float> table(static_cast<std::size_t>(width) * height * 4, 0.0f);
    for (int i = 0; i < count; ++i) std::copy(inputs[i].begin(), inputs[i].end(), table.begin() + 4 * i);

    gl.glUseProgram(program);
    gl.glActiveTexture(GL_TEXTURE1);
    GLuint inputTexture = 0;
    glGenTextures(1, &inputTexture);
    glBindTexture(GL_TEXTURE_2D, inputTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, table.data());
    // The sampler takes the number of the texture unit, not the texture's handle.
    gl.glUniform1i(gl.glGetUniformLocation(program, "harnessInput"), 1);
    gl.glActiveTexture(GL_TEXTURE0);

    std::vector<float> read;
    {
        // The inner scope destroys the target as soon as its pixels are in `read`.
        const FloatTarget target(width, height);
        read = drawAndRead(width, height);
    }
    glDeleteTextures(1, &inputTexture);

    std::vector<Vec4> results(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) std::copy_n(read.begin() + 4 * i, 4, results[i].begin());
    return results;
}

// glUniform writes to the current program, hence glUseProgram first. A name that is not an active
// uniform has location -1, which GL ignores without an error.
void setUniform(unsigned program, const char* name, float value) {
    gl.glUseProgram(program);
    gl.glUniform1f(gl.glGetUniformLocation(program, name), value);
}

void setUniform(unsigned program, const char* name, float x, float y) {
    gl.glUseProgram(program);
    gl.glUniform2f(gl.glGetUniformLocation(program, name), x, y);
}

// The font is uploaded on the first call and its handle kept for later ones. Binding and uniforms
// are renewed each time, since unit 0 may hold another texture and uniform values belong to one
// program. The context must already be open.
void bindFont(unsigned program) {
    static GLuint fontTexture = 0;
    if (fontTexture == 0) {
        gl.glActiveTexture(GL_TEXTURE0);
        uploadFontTexture();
        fontTexture = runState.fontTexture;
    }
    gl.glUseProgram(program);
    gl.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    gl.glUniform1i(gl.glGetUniformLocation(program, "iFont"), 0);
    gl.glUniform1f(gl.glGetUniformLocation(program, "iFontWidth"), static_cast<float>(fontTextureWidth()));
}

// The static keeps the first result, even a 0 from a failed build, so a failure is reported once
// and not retried.
unsigned pictureProgram() {
    static unsigned program = compileText(pictureSource);
    return program;
}

// bindFont and setUniform leave `program` current for the draw. For program 0 the image stays 0 ×
// 0 with no pixels.
Image renderFrame(unsigned program, int width, int height, const FrameInputs& inputs) {
    openContext();
    Image image;
    if (program == 0) return image;
    bindFont(program);
    setUniform(program, "iTime", inputs.time);
    setUniform(program, "iScale", inputs.scale);
    setUniform(program, "iNBeats", inputs.beats);
    setUniform(program, "iResolution", static_cast<float>(width), static_cast<float>(height));
    // Made on unit 2, so the font bound above is still on unit 0 when the quad is drawn.
    const FloatTarget target(width, height);
    image.width = width;
    image.height = height;
    image.rgba = drawAndRead(width, height);
    return image;
}

// Drops alpha and rounds to the nearest byte: 0.5 becomes 127.5 and then 128, while 1.7 is clamped
// to 255.
bool writePng(const Image& image, const std::string& path) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The image starts at its bottom row and the PNG at its top, so with a height of 4 the
            // PNG's row 0 comes from image row 3.
            const float* p = image.pixel(x, image.height - 1 - y);
            for (int k = 0; k < 3; ++k)
                rows[(static_cast<std::size_t>(y) * image.width + x) * 3 + k] =
                    static_cast<std::uint8_t>(std::lround(255.0f * std::clamp(p[k], 0.0f, 1.0f)));
        }
    }
    return writePngFile(path, image.width, image.height, 3, rows.data());
}

}  // namespace harness

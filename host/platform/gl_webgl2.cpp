// Renderer for WebGL2: the quad as a two-triangle strip through a vertex stage of its own, and the
// signed-byte read-back made from the unsigned bytes, the only RGBA8 read-back WebGL2 has.

#include <cstdint>

#include "../gl.h"
#include "../platform.h"
#include "../records.h"

// The few WebGL2 calls beyond what the core declares; the browser's GL library supplies them.
using GLsizeiptr = long;
constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
constexpr GLenum GL_STREAM_DRAW = 0x88E0;
constexpr GLenum GL_FLOAT = 0x1406;
constexpr GLenum GL_TRIANGLE_STRIP = 0x0005;
constexpr GLenum GL_VERTEX_SHADER = 0x8B31;
constexpr GLenum GL_RGBA8 = 0x8058;
constexpr GLint GL_CLAMP_TO_EDGE = 0x812F;

extern "C" {
void glGenBuffers(GLsizei count, GLuint* buffers);
void glBindBuffer(GLenum target, GLuint buffer);
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, unsigned char normalized, GLsizei stride,
                           const void* pointer);
void glEnableVertexAttribArray(GLuint index);
void glDrawArrays(GLenum mode, GLint first, GLsizei count);
}

namespace {

constexpr GLuint cornerAttribute = 0;

// Passes the quad's corners, given in clip coordinates, through unchanged.
constexpr const char* quadVertexStage =
    "#version 300 es\n"
    "layout(location = 0) in vec2 corner;\n"
    "void main() { gl_Position = vec4(corner, 0., 1.); }\n";

GLuint compiledVertexStage() {
    static const GLuint shader = [] {
        const GLuint made = gl.glCreateShader(GL_VERTEX_SHADER);
        gl.glShaderSource(made, 1, &quadVertexStage, nullptr);
        gl.glCompileShader(made);
        return made;
    }();
    return shader;
}

GLuint cornerBuffer() {
    static const GLuint buffer = [] {
        GLuint made = 0;
        glGenBuffers(1, &made);
        glBindBuffer(GL_ARRAY_BUFFER, made);
        glVertexAttribPointer(cornerAttribute, 2, GL_FLOAT, 0, 0, nullptr);
        glEnableVertexAttribArray(cornerAttribute);
        return made;
    }();
    return buffer;
}

// What a conformant desktop driver's GL_BYTE read-back gives for the unsigned byte k of an RGBA8
// texel: k / 255 scaled to 127 and rounded, round(127 k / 255).
struct SignedFromUnsigned {
    std::uint8_t table[256];
    constexpr SignedFromUnsigned() : table() {
        for (int k = 0; k < 256; ++k) table[k] = static_cast<std::uint8_t>((254 * k + 255) / 510);
    }
};
constexpr SignedFromUnsigned signedFromUnsigned;

}  // namespace

void platformAttachVertexStage(GLuint program) {
    gl.glAttachShader(program, compiledVertexStage());
}

void platformStoreTargetTexture(GLsizei width, GLsizei height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void platformDrawQuad(float left, float bottom, float right, float top) {
    const float corners[] = {left, bottom, right, bottom, left, top, right, top};
    glBindBuffer(GL_ARRAY_BUFFER, cornerBuffer());
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void platformReadSignedBytes(GLint x, GLint y, GLsizei width, GLsizei height, void* out) {
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    auto* bytes = static_cast<std::uint8_t*>(out);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    for (std::size_t i = 0; i < count; ++i) bytes[i] = signedFromUnsigned.table[bytes[i]];
}

// The OpenGL names the core uses, declared here so the core needs no system GL header.
// The OpenGL 1.1 calls are linked from the system's OpenGL library; the later ones are
// resolved by name at run time into GlEntryPoints.
#pragma once

#include <cstddef>

// OpenGL's calling convention: __stdcall on 32-bit Windows, the default everywhere else.
#ifndef APIENTRY
#if defined(_WIN32) && !defined(_WIN64)
#define APIENTRY __stdcall
#else
#define APIENTRY
#endif
#endif

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLchar = char;
using GLubyte = unsigned char;
using GLbitfield = unsigned int;

constexpr GLenum GL_QUADS = 0x0007;
constexpr GLenum GL_BYTE = 0x1400;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
// Filters apply per texture object. The default minifying filter expects mipmaps, so a texture
// with only level 0 samples as incomplete until GL_TEXTURE_MIN_FILTER is set to a filter such as
// GL_NEAREST.
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
// Typed GLint, unlike the names above, because these are values for glTexParameteri, whose last
// parameter is signed.
constexpr GLint GL_NEAREST = 0x2600;
constexpr GLint GL_REPEAT = 0x2901;
constexpr GLint GL_CLAMP = 0x2900;
// Rows in client memory start at multiples of this many bytes, 4 by default. One-byte texels in a
// row 5 wide would take 8 bytes, while RGBA byte rows always fit without padding.
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_RENDERER = 0x1F01;
constexpr GLenum GL_VERSION = 0x1F02;
constexpr GLenum GL_SHADING_LANGUAGE_VERSION = 0x8B8C;
constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
// The length includes the terminating null, so a buffer of exactly this size holds the whole log;
// 0 means there is no log.
constexpr GLenum GL_INFO_LOG_LENGTH = 0x8B84;
constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
// Units are numbered upwards from here for glActiveTexture, but a sampler uniform takes the plain
// index: setPictureUniforms passes 0 for the font, not this value.
constexpr GLenum GL_TEXTURE0 = 0x84C0;
constexpr GLenum GL_SCISSOR_TEST = 0x0C11;

extern "C" {
// Vertices count only between glBegin and glEnd, and GL_QUADS uses up four at a time.
void APIENTRY glBegin(GLenum mode);
void APIENTRY glEnd();
void APIENTRY glVertex3f(GLfloat x, GLfloat y, GLfloat z);
// Sends queued commands on their way without waiting for them to finish.
void APIENTRY glFlush();
void APIENTRY glEnable(GLenum capability);
void APIENTRY glDisable(GLenum capability);
// The origin is the lower left corner, and the rectangle limits drawing only while GL_SCISSOR_TEST
// is enabled.
void APIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
void APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
// Reads the currently bound framebuffer, bottom row first, and waits for the drawing that precedes
// it. The caller's memory must hold every row, including any padding from GL_PACK_ALIGNMENT.
void APIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);
// With null pixels this allocates storage and leaves its contents undefined, which suits a texture
// that is rendered into.
void APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                           GLint border, GLenum format, GLenum type, const void* pixels);
void APIENTRY glTexParameteri(GLenum target, GLenum name, GLint value);
void APIENTRY glGenTextures(GLsizei count, GLuint* textures);
void APIENTRY glBindTexture(GLenum target, GLuint texture);
void APIENTRY glPixelStorei(GLenum name, GLint value);
// The string belongs to OpenGL and must not be freed; the result is null on an error.
const GLubyte* APIENTRY glGetString(GLenum name);
}

// Signatures of the entry points resolved at run time.
using PfnGetShaderiv = void (APIENTRY*)(GLuint shader, GLenum name, GLint* value);
using PfnGetShaderInfoLog = void (APIENTRY*)(GLuint shader, GLsizei bufferSize, GLsizei* length, GLchar* log);
using PfnCreateShader = GLuint (APIENTRY*)(GLenum type);
using PfnCreateProgram = GLuint (APIENTRY*)();
using PfnShaderSource = void (APIENTRY*)(GLuint shader, GLsizei count, const GLchar* const* strings,
                                         const GLint* lengths);
using PfnCompileShader = void (APIENTRY*)(GLuint shader);
using PfnAttachShader = void (APIENTRY*)(GLuint program, GLuint shader);
using PfnLinkProgram = void (APIENTRY*)(GLuint program);
using PfnUseProgram = void (APIENTRY*)(GLuint program);
using PfnGetUniformLocation = GLint (APIENTRY*)(GLuint program, const GLchar* name);
using PfnUniform2f = void (APIENTRY*)(GLint location, GLfloat x, GLfloat y);
using PfnUniform1f = void (APIENTRY*)(GLint location, GLfloat x);
using PfnGenFramebuffers = void (APIENTRY*)(GLsizei count, GLuint* framebuffers);
using PfnBindFramebuffer = void (APIENTRY*)(GLenum target, GLuint framebuffer);
using PfnFramebufferTexture2D = void (APIENTRY*)(GLenum target, GLenum attachment, GLenum textureTarget,
                                                 GLuint texture, GLint level);
using PfnActiveTexture = void (APIENTRY*)(GLenum unit);
using PfnUniform1i = void (APIENTRY*)(GLint location, GLint x);

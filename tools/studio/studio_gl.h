// The few OpenGL names the studio's window needs beyond the core's: the scaled copy of the render
// target into the window and a wait for the frame to be drawn, for its drawing time.
#pragma once

#include "gl.h"

constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
constexpr GLenum GL_DRAW_FRAMEBUFFER = 0x8CA9;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;
constexpr GLint GL_LINEAR = 0x2601;

using PfnBlitFramebuffer = void (APIENTRY*)(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                                            GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);

extern "C" {
void APIENTRY glClear(GLbitfield mask);
void APIENTRY glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void APIENTRY glFinish();
}

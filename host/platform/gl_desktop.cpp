// Renderer for desktop OpenGL (Windows, Linux and headless): the quad in immediate mode through
// the fixed-function vertex stage, and the signed-byte read-back the sound encoding relies on.

#include "../gl.h"
#include "../platform.h"

// The corners in clip coordinates pass through the fixed-function vertex stage unchanged.
void platformDrawQuad(float left, float bottom, float right, float top) {
    glBegin(GL_QUADS);
    glVertex3f(left, bottom, 0.0f);
    glVertex3f(left, top, 0.0f);
    glVertex3f(right, top, 0.0f);
    glVertex3f(right, bottom, 0.0f);
    glEnd();
}

void platformReadSignedBytes(GLint x, GLint y, GLsizei width, GLsizei height, void* out) {
    glReadPixels(x, y, width, height, GL_RGBA, GL_BYTE, out);
}

// Renderer for desktop OpenGL (Windows, Linux and headless): the quad in immediate mode through
// the fixed-function vertex stage, and the signed-byte read-back the sound encoding relies on.

#include "../gl.h"
#include "../platform.h"

void platformAttachVertexStage(GLuint) {}

void platformStoreTargetTexture(GLsizei width, GLsizei height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
}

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

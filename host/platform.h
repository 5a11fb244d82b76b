// The seam between the portable core and the one platform file each executable's build adds:
// platform/win32.cpp (the Windows show), platform/sdl2.cpp (the Linux show), platform/headless.cpp
// (drift-capture, the tests and the benchmarks), platform/web.cpp (the web page and its probe), and
// platform/sdl2_studio.cpp (drift-studio's SDL2 window, controls and seekable audio, whose own part
// of the seam is studio_window.h).
#pragma once

#include <cstddef>

#include "gl.h"

// Window and context.
void platformOpenConsole();
// Opens the window over the whole monitor (the headless platform: an off-screen surface of the
// render size) and makes a compatibility OpenGL context current on it. Ends the process with a
// clear line if either cannot be had.
void platformOpenWindow(void* instance);
void* platformProcAddress(const char* name);
void platformSwapBuffers();

// Timer and event loop. The timer is armed once playback has started, so no tick comes before
// the start stamp. The loop calls handleTimerTick() for every 16 ms tick it does not drop; it
// returns only if retrieving events fails. In a web page the browser owns the loop: there it
// hands the frames to the page and returns at once.
void platformArmTimer();
int platformRunMessageLoop();
// Handles the window's pending events between sound blocks, before the timer is armed, so that
// the window stays live during the precompute (Windows marks a window that handles no message
// for 5 s as not responding) and Escape or a close request ends the process then too. Nothing
// where no window waits (headless) or the browser owns the events (web).
void platformPumpMessages();

// Memory, clock and exit.
void* platformAllocZeroed(std::size_t bytes);
void platformFree(void* block);
double platformClockSeconds();
[[noreturn]] void platformExit(int code);
// Puts a fatal start-up error, already printed, where the user sees it before the process ends
// (Windows: a message box, since the console closes with the process); elsewhere nothing more.
void platformShowFatal(const char* line);

// Audio: queue the whole buffer of 16-bit stereo frames once; returns false (after printing why)
// when there is no device, in which case the show runs silently on the same clock.
bool platformStartAudio(void* frames, std::size_t bytes);

// Drawing: the GL operations that desktop OpenGL and WebGL2 do differently, supplied by one
// renderer file (platform/gl_desktop.cpp on the desktop and headless builds, platform/gl_webgl2.cpp
// in the web page).
// Attaches to a program, before it is linked, the vertex stage that passes the quad's corners
// through unchanged (nothing on desktop OpenGL, whose fixed-function stage does that).
void platformAttachVertexStage(GLuint program);
// Gives the bound texture RGBA8 storage of width × height texels to render into, clamped at its
// edges.
void platformStoreTargetTexture(GLsizei width, GLsizei height);
// One quad with corners (left, bottom) and (right, top) in clip coordinates.
void platformDrawQuad(float left, float bottom, float right, float top);
// A rectangle of the bound RGBA8 target read as signed bytes, four per texel, bottom row first.
void platformReadSignedBytes(GLint x, GLint y, GLsizei width, GLsizei height, void* out);

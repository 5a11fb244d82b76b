// What the show's SDL2 window (sdl2.cpp) and drift-studio's window (sdl2_studio.cpp) share: the
// OpenGL context the picture program is drawn in and its creation, the refusal of SDL's video
// drivers that show nothing, the end when another X client destroys the window, the opening of
// the audio device, and the monotonic clock.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstring>
#include <ctime>

#include "../platform.h"

namespace sdl2 {

inline void setShowContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 32);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// Creates the window's OpenGL context and makes it current; SDL's reason when it cannot.
inline const char* makeShowContextCurrent(SDL_Window* window) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return SDL_GetError();
    SDL_GL_MakeCurrent(window, context);
    return nullptr;
}

// Without a display SDL falls back to these; the show would run at full speed with no window.
inline bool showsNothing(const char* videoDriver) {
    return videoDriver && (std::strcmp(videoDriver, "offscreen") == 0 || std::strcmp(videoDriver, "dummy") == 0);
}

// Once another client has destroyed the window, the next request on it (a swap) fails; that ends
// the program as a close request does. Every other error goes on to SDL's handler.
inline ::Window destroyableWindow = 0;
inline XErrorHandler sdlXErrorHandler = nullptr;

inline int endOnErrorOfDestroyedWindow(Display* display, XErrorEvent* error) {
    if (destroyableWindow != 0 && error->resourceid == destroyableWindow) platformExit(0);
    return sdlXErrorHandler(display, error);
}

inline void endOnWindowDestroyed(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    destroyableWindow = info.info.x11.window;
    sdlXErrorHandler = XSetErrorHandler(endOnErrorOfDestroyedWindow);
}

// The default device opened for 16-bit little-endian frames and started, each buffer of
// `bufferFrames` filled by `fill`; audio is a subsystem of its own, so that its failure cannot
// stop the video. 0 when there is no device (SDL_GetError says why).
inline SDL_AudioDeviceID openPlayingAudioDevice(int sampleRate, int channels, Uint16 bufferFrames,
                                                SDL_AudioCallback fill, void* user) {
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = bufferFrames;
    wanted.callback = fill;
    wanted.userdata = user;
    SDL_AudioDeviceID device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device != 0) SDL_PauseAudioDevice(device, 0);
    return device;
}

inline double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace sdl2

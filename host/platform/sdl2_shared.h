// What the show's SDL2 window (sdl2.cpp) and drift-studio's window share: the OpenGL context the
// picture program is drawn in and its creation, the refusal of SDL's video drivers that show
// nothing, and the monotonic clock.
#pragma once

#include <SDL2/SDL.h>

#include <cstring>
#include <ctime>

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

inline double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace sdl2

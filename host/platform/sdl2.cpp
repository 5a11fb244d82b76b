// Linux platform on SDL2: a borderless window over the display, an OpenGL 3.0 compatibility
// context, a 16 ms timer whose ticks are dropped while one is pending, and an audio device that
// plays straight out of the sample buffer. Its events are handled between the precompute's blocks
// too, so Escape and a close request end it then. It refuses SDL's video drivers that show
// nothing (and names a display that is missing or does not answer before SDL looks for one), and
// takes the window's destruction by another X client as a close request.

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../core.h"
#include "../facts.h"
#include "../fatal.h"
#include "../platform.h"
#include "../records.h"
#include "sdl2_shared.h"

namespace {

SDL_Window* window = nullptr;
Uint32 tickEvent = 0;
constexpr Uint16 deviceBufferFrames = 4096;
std::atomic<bool> tickPending{false};

// Plays the buffer once from its first frame to its last, then silence. The buffer is only read.
struct Playback {
    const Uint8* frames = nullptr;
    std::size_t bytes = 0;
    std::size_t position = 0;
};
Playback playback;

void SDLCALL fillAudio(void*, Uint8* stream, int length) {
    const std::size_t wanted = static_cast<std::size_t>(length);
    const std::size_t left = playback.bytes - playback.position;
    const std::size_t copied = wanted < left ? wanted : left;
    std::memcpy(stream, playback.frames + playback.position, copied);
    std::memset(stream + copied, 0, wanted - copied);
    playback.position += copied;
}

Uint32 SDLCALL pushTick(Uint32 interval, void*) {
    if (!tickPending.exchange(true)) {
        SDL_Event event{};
        event.type = tickEvent;
        SDL_PushEvent(&event);
    }
    return interval;
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The display is checked before SDL probes for one: with neither DISPLAY nor WAYLAND_DISPLAY it
// would probe Wayland, whose library warns about XDG_RUNTIME_DIR, and then fall back to a driver
// that shows nothing; an X display that does not answer is named. A video driver asked for by
// name (SDL_VIDEODRIVER) is SDL's to try.
void refuseMissingDisplay() {
    if (isSet("WAYLAND_DISPLAY") || isSet("SDL_VIDEODRIVER")) return;
    if (!isSet("DISPLAY")) fatal(Fatal::NoDisplaySet, "neither DISPLAY nor WAYLAND_DISPLAY is set");
    Display* display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!display) fatal(Fatal::UnreachableDisplay, std::getenv("DISPLAY"));
    XCloseDisplay(display);
}

bool isEnd(const SDL_Event& event) {
    if (event.type == SDL_QUIT) return true;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE;
}

}  // namespace

void platformOpenWindow(void*) {
    setenv("SDL_VIDEO_X11_WMCLASS", windowClass, 1);
    refuseMissingDisplay();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) fatal(Fatal::NoWindow, SDL_GetError());
    if (sdl2::showsNothing(SDL_GetCurrentVideoDriver())) fatal(Fatal::NoDisplay, SDL_GetCurrentVideoDriver());
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) fatal(Fatal::NoWindow, SDL_GetError());
    sdl2::setShowContextAttributes();
    window = SDL_CreateWindow(windowTitle, bounds.x, bounds.y, bounds.w, bounds.h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (!window) fatal(Fatal::NoWindow, SDL_GetError());
    sdl2::endOnWindowDestroyed(window);
    if (const char* problem = sdl2::makeShowContextCurrent(window)) fatal(Fatal::NoGlContext, problem);
}

void* platformProcAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void platformSwapBuffers() {
    SDL_GL_SwapWindow(window);
}

void platformArmTimer() {
    tickEvent = SDL_RegisterEvents(1);
    SDL_AddTimer(tickMilliseconds, pushTick, nullptr);
}

void platformPumpMessages() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (isEnd(event)) platformExit(0);
}

int platformRunMessageLoop() {
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (isEnd(event)) platformExit(0);
        if (event.type == tickEvent) {
            handleTimerTick();
            tickPending = false;
        }
    }
    return 0;
}

double platformClockSeconds() {
    return sdl2::monotonicSeconds();
}

bool platformStartAudio(void* frames, std::size_t bytes) {
    playback = {static_cast<const Uint8*>(frames), bytes, 0};
    if (sdl2::openPlayingAudioDevice(settings.sampleRate, settings.channelCount, deviceBufferFrames, fillAudio,
                                     nullptr) != 0)
        return true;
    std::printf("no audio device (%s): the show runs silently\n", SDL_GetError());
    return false;
}

int main(int, char**) {
    return runDemo(nullptr, nullptr, nullptr, 0);
}

// drift-studio on SDL2: the core's platform seam for a window of the studio's, with the studio's
// own part (studio_window.h): its keys, its title, Dear ImGui's SDL2 and OpenGL 3 backends for the
// controls, and an audio device that plays what the studio's source writes. The console, memory
// and the exit are the POSIX platforms' (posix.cpp); the context, the refused video drivers, the
// end on a destroyed window, the audio opening and the clock are the show's window's
// (sdl2_shared.h). The studio paces its own frames and reads its own events, so the show's timer
// and loop are not used.

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>

#include "../core.h"
#include "../fatal.h"
#include "../platform.h"
#include "../records.h"
#include "sdl2_shared.h"
#include "studio_window.h"

namespace {

constexpr const char* studioWindowClass = "drift-studio";
constexpr int initialWindowWidth = 960;
constexpr int initialWindowHeight = 540;
constexpr Uint16 deviceBufferFrames = 1024;
constexpr int bytesPerFrame = 4;
constexpr const char* controlsGlslVersion = "#version 130";

SDL_Window* window = nullptr;
bool fullscreenWindow = false;
StudioAudioSource* audioSource = nullptr;
SDL_AudioDeviceID device = 0;

void SDLCALL fillAudio(void*, Uint8* stream, int length) {
    audioSource->fill(stream, static_cast<std::size_t>(length / bytesPerFrame), platformClockSeconds());
}

// The studio's own line: the core's would speak of the show's full-screen window.
[[noreturn]] void cannotOpenWindow(const char* why) {
    std::fflush(stdout);
    std::fprintf(stderr, "drift-studio: cannot open its window: %s\n", why);
    platformExit(1);
}

SDL_Window* openNormalWindow() {
    return SDL_CreateWindow("drift-studio", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, initialWindowWidth,
                            initialWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
}

// As the show opens its own: borderless over the whole first display.
SDL_Window* openShowsWindow() {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) cannotOpenWindow(SDL_GetError());
    return SDL_CreateWindow("drift-studio", bounds.x, bounds.y, bounds.w, bounds.h,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
}

// The controls keep no file: ImGui would write imgui.ini into the current folder.
void openControls() {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext());
    ImGui_ImplOpenGL3_Init(controlsGlslVersion);
}

bool keyOf(const SDL_Keysym& symbol, StudioKey& key) {
    const bool shift = (symbol.mod & KMOD_SHIFT) != 0;
    switch (symbol.sym) {
        case SDLK_SPACE: key = StudioKey::Space; return true;
        case SDLK_LEFT: key = StudioKey::Left; return true;
        case SDLK_RIGHT: key = StudioKey::Right; return true;
        case SDLK_PAGEUP: key = StudioKey::PageUp; return true;
        case SDLK_PAGEDOWN: key = StudioKey::PageDown; return true;
        case SDLK_HOME: key = StudioKey::Home; return true;
        case SDLK_l: key = StudioKey::L; return true;
        case SDLK_i: key = StudioKey::I; return true;
        case SDLK_o: key = StudioKey::O; return true;
        case SDLK_COMMA: key = StudioKey::Comma; return true;
        case SDLK_PERIOD: key = StudioKey::Period; return true;
        case SDLK_1: key = StudioKey::One; return true;
        case SDLK_2: key = StudioKey::Two; return true;
        case SDLK_4: key = StudioKey::Four; return true;
        case SDLK_F1: key = StudioKey::F1; return true;
        case SDLK_QUESTION: key = StudioKey::Question; return true;
        case SDLK_SLASH: key = StudioKey::Question; return shift;
        case SDLK_TAB: key = StudioKey::Tab; return true;
        case SDLK_F12: key = StudioKey::F12; return true;
        case SDLK_ESCAPE: key = StudioKey::Escape; return true;
        default: return false;
    }
}

bool isCloseRequest(const SDL_Event& event) {
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

}  // namespace

void studioChooseWindow(bool fullscreen) {
    fullscreenWindow = fullscreen;
}

void studioSetTitle(const std::string& title) {
    SDL_SetWindowTitle(window, title.c_str());
}

void studioDrawableSize(int& width, int& height) {
    SDL_GL_GetDrawableSize(window, &width, &height);
}

StudioInput studioTakeInput() {
    StudioInput input;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (isCloseRequest(event)) input.closeRequested = true;
        StudioKey key{};
        if (event.type == SDL_KEYDOWN && !ImGui::GetIO().WantCaptureKeyboard && keyOf(event.key.keysym, key))
            input.keys.push_back({key, (event.key.keysym.mod & KMOD_SHIFT) != 0});
    }
    return input;
}

void studioBeginControls() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void studioDrawControls() {
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void studioSetAudioSource(StudioAudioSource* source) {
    audioSource = source;
}

void studioLockAudio() {
    if (device != 0) SDL_LockAudioDevice(device);
}

void studioUnlockAudio() {
    if (device != 0) SDL_UnlockAudioDevice(device);
}

void platformOpenWindow(void*) {
    setenv("SDL_VIDEO_X11_WMCLASS", studioWindowClass, 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) cannotOpenWindow(SDL_GetError());
    if (sdl2::showsNothing(SDL_GetCurrentVideoDriver()))
        cannotOpenWindow("no display: SDL offers only a video driver that shows no window (set DISPLAY or WAYLAND_DISPLAY)");
    sdl2::setShowContextAttributes();
    window = fullscreenWindow ? openShowsWindow() : openNormalWindow();
    if (!window) cannotOpenWindow(SDL_GetError());
    sdl2::endOnWindowDestroyed(window);
    if (const char* problem = sdl2::makeShowContextCurrent(window)) fatal(Fatal::NoGlContext, problem);
    openControls();
}

void* platformProcAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void platformSwapBuffers() {
    SDL_GL_SwapWindow(window);
}

void platformArmTimer() {}

int platformRunMessageLoop() {
    return 0;
}

// The studio renders its music in steps of its own and reads its events between frames; the core's
// block loop, which pumps through this, is not used.
void platformPumpMessages() {}

double platformClockSeconds() {
    return sdl2::monotonicSeconds();
}

// The buffer goes to the studio's source, and the device plays what the source writes from it.
bool platformStartAudio(void* frames, std::size_t bytes) {
    audioSource->useFrames(static_cast<const std::uint8_t*>(frames), bytes / bytesPerFrame);
    device = sdl2::openPlayingAudioDevice(settings.sampleRate, settings.channelCount, deviceBufferFrames, fillAudio,
                                          nullptr);
    if (device != 0) return true;
    std::printf("no audio device (%s): the studio runs silently on its clock\n", SDL_GetError());
    return false;
}

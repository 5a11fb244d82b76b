// drift-studio on SDL2: the core's platform seam for a window of the studio's, and the audio
// device the studio seeks and pauses. The console, memory and the exit are the POSIX platforms'
// (host/platform/posix.cpp); the context, the refused video drivers and the clock are the show's
// window's (sdl2_shared.h).

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "fatal.h"
#include "platform.h"
#include "platform/sdl2_shared.h"
#include "records.h"
#include "studio_platform.h"

namespace {

constexpr const char* studioWindowClass = "drift-studio";
constexpr int initialWindowWidth = 960;
constexpr int initialWindowHeight = 540;
constexpr Uint16 deviceBufferFrames = 1024;
constexpr int bytesPerFrame = 4;

SDL_Window* window = nullptr;
bool fullscreenWindow = false;

// What the audio callback reads; written by the main thread under the device's lock.
struct Playback {
    const Uint8* frames = nullptr;
    std::int64_t frameCount = 0;
    std::int64_t position = 0;        // the next frame the callback copies; may lie past the end
    std::int64_t bufferStart = 0;     // the first frame of the buffer the callback filled last
    double bufferFilledAt = 0.0;      // when it did, on platformClockSeconds
    bool paused = false;
};
Playback playback;
SDL_AudioDeviceID device = 0;

void copyFrames(Uint8* stream, std::int64_t frames) {
    const std::int64_t available = std::clamp<std::int64_t>(playback.frameCount - playback.position, 0, frames);
    if (available > 0)
        std::memcpy(stream, playback.frames + playback.position * bytesPerFrame,
                    static_cast<std::size_t>(available * bytesPerFrame));
    std::memset(stream + available * bytesPerFrame, 0, static_cast<std::size_t>((frames - available) * bytesPerFrame));
}

void SDLCALL fillAudio(void*, Uint8* stream, int length) {
    const std::int64_t frames = length / bytesPerFrame;
    if (playback.paused) {
        std::memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }
    copyFrames(stream, frames);
    playback.bufferStart = playback.position;
    playback.bufferFilledAt = platformClockSeconds();
    playback.position += frames;
}

void lockAudio() {
    if (device != 0) SDL_LockAudioDevice(device);
}

void unlockAudio() {
    if (device != 0) SDL_UnlockAudioDevice(device);
}

// The position restarted at `frame` as if a buffer had just been filled from it.
void restartAt(std::int64_t frame) {
    playback.position = frame;
    playback.bufferStart = frame;
    playback.bufferFilledAt = platformClockSeconds();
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

bool shifted(const SDL_Event& event) {
    return (event.key.keysym.mod & KMOD_SHIFT) != 0;
}

bool commandOfKey(const SDL_Event& event, StudioCommand& command) {
    switch (event.key.keysym.sym) {
        case SDLK_SPACE: command = StudioCommand::PauseOrResume; return true;
        case SDLK_LEFT: command = shifted(event) ? StudioCommand::TenSecondsBack : StudioCommand::SecondBack; return true;
        case SDLK_RIGHT:
            command = shifted(event) ? StudioCommand::TenSecondsForward : StudioCommand::SecondForward;
            return true;
        case SDLK_PAGEUP: command = StudioCommand::PreviousRow; return true;
        case SDLK_PAGEDOWN: command = StudioCommand::NextRow; return true;
        case SDLK_HOME: command = StudioCommand::Start; return true;
        case SDLK_l: command = StudioCommand::LoopRow; return true;
        case SDLK_F12: command = StudioCommand::Snapshot; return true;
        case SDLK_ESCAPE: command = StudioCommand::End; return true;
        default: return false;
    }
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

std::vector<StudioCommand> studioTakeCommands() {
    std::vector<StudioCommand> commands;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        StudioCommand command{};
        if (event.type == SDL_QUIT) commands.push_back(StudioCommand::End);
        else if (event.type == SDL_KEYDOWN && commandOfKey(event, command)) commands.push_back(command);
    }
    return commands;
}

void studioAudioSwapFrames(const std::uint8_t* frames, std::size_t frameCount) {
    lockAudio();
    playback.frames = frames;
    playback.frameCount = static_cast<std::int64_t>(frameCount);
    unlockAudio();
}

void studioAudioSeek(std::int64_t frame) {
    lockAudio();
    restartAt(frame);
    unlockAudio();
}

void studioAudioSetPaused(bool paused) {
    lockAudio();
    if (playback.paused && !paused) restartAt(playback.position);
    playback.paused = paused;
    unlockAudio();
}

double studioAudioSeconds() {
    lockAudio();
    const double bufferSeconds = static_cast<double>(deviceBufferFrames) / settings.sampleRate;
    double since = platformClockSeconds() - playback.bufferFilledAt;
    // Without a device nothing fills buffers: the clock alone moves the position.
    if (device != 0) since = std::min(since, bufferSeconds);
    if (playback.paused) since = 0.0;
    const double seconds = static_cast<double>(playback.bufferStart) / settings.sampleRate + since;
    unlockAudio();
    return seconds;
}

void platformOpenWindow(void*) {
    setenv("SDL_VIDEO_X11_WMCLASS", studioWindowClass, 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) cannotOpenWindow(SDL_GetError());
    if (sdl2::showsNothing(SDL_GetCurrentVideoDriver()))
        cannotOpenWindow("no display: SDL offers only a video driver that shows no window (set DISPLAY or WAYLAND_DISPLAY)");
    sdl2::setShowContextAttributes();
    window = fullscreenWindow ? openShowsWindow() : openNormalWindow();
    if (!window) cannotOpenWindow(SDL_GetError());
    if (const char* problem = sdl2::makeShowContextCurrent(window)) fatal(Fatal::NoGlContext, problem);
}

void* platformProcAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void platformSwapBuffers() {
    SDL_GL_SwapWindow(window);
}

// The studio paces its own frames and reads its own events: the show's timer and loop are not
// used.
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

bool platformStartAudio(void* frames, std::size_t bytes) {
    studioAudioSwapFrames(static_cast<const Uint8*>(frames), bytes / bytesPerFrame);
    SDL_AudioSpec wanted{};
    wanted.freq = settings.sampleRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(settings.channelCount);
    wanted.samples = deviceBufferFrames;
    wanted.callback = fillAudio;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
        std::printf("no audio device (%s): the studio runs silently on its clock\n", SDL_GetError());
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

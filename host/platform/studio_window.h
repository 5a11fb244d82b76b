// What drift-studio's platform gives it besides the core's seam (platform.h): a normal resizable
// window or the show's full-screen one, its title and drawable size, the keys as they are pressed,
// the controls' frames (Dear ImGui over the window), and an audio device that plays what the
// studio's own source writes. One file supplies it: sdl2_studio.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class StudioKey {
    Space,
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    L,
    I,
    O,
    Comma,
    Period,
    One,
    Two,
    Four,
    F1,
    Question,
    Tab,
    F12,
    Escape,
};

struct StudioKeyPress {
    StudioKey key;
    bool shift = false;
};

struct StudioInput {
    std::vector<StudioKeyPress> keys;  // those the controls do not want (a text field being typed in)
    bool closeRequested = false;
};

// Before the core opens the window: full screen (the show's own window) or a normal one.
void studioChooseWindow(bool fullscreen);
void studioSetTitle(const std::string& title);
// The window's drawable size in pixels.
void studioDrawableSize(int& width, int& height);
// The window's events since the last call, handed to the controls as well.
StudioInput studioTakeInput();

// The controls: a frame of them begun after the picture is in the window, built with Dear ImGui's
// calls, and drawn over it before the swap.
void studioBeginControls();
void studioDrawControls();

// What the audio device plays. The device calls fill from its own thread for every buffer it
// wants, under its lock; useFrames comes from platformStartAudio, under the lock too.
class StudioAudioSource {
public:
    virtual void useFrames(const std::uint8_t* frames, std::size_t frameCount) = 0;
    // Writes `frames` 16-bit stereo frames to `stream`; `now` is platformClockSeconds.
    virtual void fill(std::uint8_t* stream, std::size_t frames, double now) = 0;

protected:
    ~StudioAudioSource() = default;
};

// The source that platformStartAudio's device plays; set before it.
void studioSetAudioSource(StudioAudioSource* source);
// The device's lock, held while the studio changes its source's state; nothing without a device.
void studioLockAudio();
void studioUnlockAudio();

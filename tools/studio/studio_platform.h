// drift-studio's windowed SDL2 layer: besides the core's platform seam (a normal resizable window
// or the show's full-screen one, its GL context, the clock, an audio device), the keys as the
// studio's commands, the window's title and size, and an audio device whose read position the
// studio sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class StudioCommand {
    PauseOrResume,
    SecondBack,
    SecondForward,
    TenSecondsBack,
    TenSecondsForward,
    PreviousRow,
    NextRow,
    Start,
    LoopRow,
    Snapshot,
    End,
};

// Before the core opens the window: full screen (the show's own window) or a normal one.
void studioChooseWindow(bool fullscreen);
void studioSetTitle(const std::string& title);
// The window's drawable size in pixels.
void studioDrawableSize(int& width, int& height);
// The commands of the keys pressed and of a close request since the last call.
std::vector<StudioCommand> studioTakeCommands();

// The audio device plays 16-bit stereo frames from a buffer the core's platformStartAudio hands
// it, at a read position that runs on past the buffer's end in silence. Every call below takes the
// device's lock; without a device (none could be opened) the position runs on the clock alone.
void studioAudioSwapFrames(const std::uint8_t* frames, std::size_t frameCount);
void studioAudioSeek(std::int64_t frame);
// Paused, the device writes silence and the position holds.
void studioAudioSetPaused(bool paused);
// The time of the frame being played: the start of the device's current buffer plus the time
// since it was filled, at most that buffer's length.
double studioAudioSeconds();

// The studio's keys and what each asks for: one table, which the key map on screen, the help text
// and the README show.
#pragma once

#include <optional>
#include <vector>

#include "platform/studio_window.h"

enum class StudioCommand {
    PauseOrResume,
    SecondBack,
    SecondForward,
    TenSecondsBack,
    TenSecondsForward,
    FrameBack,
    FrameForward,
    PreviousRow,
    NextRow,
    Start,
    LoopRow,
    LoopIn,
    LoopOut,
    SpeedWhole,
    SpeedHalf,
    SpeedQuarter,
    KeyMap,
    Controls,
    Snapshot,
    End,
};

std::optional<StudioCommand> commandOfKey(const StudioKeyPress& press);

struct KeyHelp {
    const char* keys;
    const char* does;
};
// Each key as the key map names it, in the order it shows them.
const std::vector<KeyHelp>& keyHelp();

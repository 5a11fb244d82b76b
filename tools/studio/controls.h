// The studio's controls over the picture, built with Dear ImGui every frame: the timeline along
// the bottom (the schedule's rows marked and named, the music's end, the loop, the playhead; a
// click or a drag seeks, a drag with Shift or the right button sets the loop), the transport's
// buttons, the problems panel over the picture and the key map. They show what the studio tells
// them and hand back what the person asked for; the studio does it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "keys.h"
#include "lib/schedule.h"
#include "transport.h"

struct ControlsView {
    const Schedule* schedule = nullptr;
    double time = 0.0;
    double musicEnd = 0.0;
    std::optional<LoopSpan> loop;
    double speed = 1.0;
    bool paused = false;
    // The panel's lines: what failed and what still plays; none, no panel.
    std::vector<std::string> problems;
    bool keyMap = false;
};

struct ControlsAsk {
    std::optional<double> seek;
    bool scrubbing = false;  // a drag on the timeline under way
    std::optional<LoopSpan> loop;
    std::vector<StudioCommand> commands;
};

// Between studioBeginControls and studioDrawControls.
ControlsAsk buildControls(const ControlsView& view);

/*
 * Builds one frame of controls from a read-only view and gathers the person's wishes in a
 * ControlsAsk. The bottom window holds the buttons and the timeline, one invisible button that
 * takes the pointer and is then painted over. Painting and pointer reading share a linear mapping
 * between seconds and pixels, with the end of the last schedule row at the right edge. The drag is
 * the only state kept here between frames. The schedule must be set and have at least one row.
 */
#include "controls.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr float margin = 8.0f;
constexpr float barHeight = 22.0f;
constexpr float panelWidth = 620.0f;
constexpr ImU32 rowColours[2] = {IM_COL32(60, 64, 78, 230), IM_COL32(44, 47, 58, 230)};
constexpr ImU32 rowNameColour = IM_COL32(200, 205, 220, 255);
constexpr ImU32 loopColour = IM_COL32(70, 160, 255, 90);
constexpr ImU32 musicEndColour = IM_COL32(255, 190, 60, 255);
constexpr ImU32 playheadColour = IM_COL32(255, 255, 255, 255);
const ImVec4 problemColour(1.0f, 0.45f, 0.4f, 1.0f);
constexpr ImGuiWindowFlags fixedWindow = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;

// Where the timeline is: one press and its drag, in seconds.
struct Drag {
    bool active = false;
    // Decided at the press and kept for the whole drag, so letting go of Shift midway does not
    // turn a loop into a seek.
    bool settingLoop = false;
    double from = 0.0;
};
Drag drag;

float xOfTime(double time, double end, float left, float width) {
    return left + static_cast<float>(time / end) * width;
}

// Inverse of xOfTime, clamped so that a drag past either end of the bar stays within the schedule.
// With end 200, left 8 and width 1000, x 258 gives 50 s and x -20 gives 0.
double timeOfX(float x, double end, float left, float width) {
    return std::clamp(static_cast<double>((x - left) / width) * end, 0.0, end);
}

void drawRows(ImDrawList* list, const Schedule& schedule, ImVec2 topLeft, float width) {
    const double end = schedule.rows.back().end;
    for (int row = 1; row <= schedule.count(); ++row) {
        const ScheduleRow& r = schedule.row(row);
        const float x0 = xOfTime(r.start, end, topLeft.x, width), x1 = xOfTime(r.end, end, topLeft.x, width);
        list->AddRectFilled({x0, topLeft.y}, {x1, topLeft.y + barHeight}, rowColours[row % 2]);
        const std::string name = std::to_string(row) + " " + r.shows;
        // Clips the name two pixels inside its own row, so a long one does not run into its
        // neighbour.
        list->PushClipRect({x0 + 2, topLeft.y}, {x1 - 2, topLeft.y + barHeight}, true);
        list->AddText({x0 + 3, topLeft.y + 4}, rowNameColour, name.c_str());
        list->PopClipRect();
    }
}

void drawMarks(ImDrawList* list, const ControlsView& view, ImVec2 topLeft, float width) {
    const double end = view.schedule->rows.back().end;
    const float bottom = topLeft.y + barHeight;
    // The loop's tint is drawn first, so the music's end and then the playhead stay visible on top
    // of it.
    if (view.loop)
        list->AddRectFilled({xOfTime(view.loop->in, end, topLeft.x, width), topLeft.y - 3},
                            {xOfTime(view.loop->out, end, topLeft.x, width), bottom + 3}, loopColour);
    const float music = xOfTime(view.musicEnd, end, topLeft.x, width);
    list->AddLine({music, topLeft.y - 3}, {music, bottom + 3}, musicEndColour, 2.0f);
    const float playhead = xOfTime(view.time, end, topLeft.x, width);
    list->AddLine({playhead, topLeft.y - 5}, {playhead, bottom + 5}, playheadColour, 2.0f);
}

// A press seeks and a drag scrubs; with Shift or the right button the drag spans the loop.
void followPointer(const ControlsView& view, ImVec2 topLeft, float width, ControlsAsk& ask) {
    const double end = view.schedule->rows.back().end;
    const ImGuiIO& io = ImGui::GetIO();
    const double at = timeOfX(io.MousePos.x, end, topLeft.x, width);
    // Refers to the item submitted last, so timeline has to call this right after its
    // InvisibleButton.
    if (ImGui::IsItemActivated()) {
        drag = {true, io.KeyShift || ImGui::IsMouseDown(ImGuiMouseButton_Right), at};
    }
    if (!drag.active) return;
    if (drag.settingLoop) {
        // A press without movement asks for no loop, so none of zero length arises. The ends are
        // sorted, so dragging from 12 back to 9 gives 9..12.
        if (std::abs(at - drag.from) > 0.0) ask.loop = LoopSpan{std::min(at, drag.from), std::max(at, drag.from)};
    } else {
        ask.seek = at;
        ask.scrubbing = true;
    }
    // On the release frame the last seek is still asked for, but with scrubbing false, which tells
    // the caller that the drag has ended.
    if (!ImGui::IsItemActive()) {
        ask.scrubbing = false;
        drag.active = false;
    }
}

void timeline(const ControlsView& view, ControlsAsk& ask) {
    const ImVec2 topLeft = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The right button is enabled explicitly because an InvisibleButton answers only to the left
    // one by default.
    ImGui::InvisibleButton("timeline", {width, barHeight},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    followPointer(view, topLeft, width, ask);
    ImDrawList* list = ImGui::GetWindowDrawList();
    drawRows(list, *view.schedule, topLeft, width);
    drawMarks(list, view, topLeft, width);
}

// Leaves the cursor on the same line, so a run of buttons has to end with a plain item, as the
// time text does in transportButtons.
void button(const char* label, StudioCommand command, ControlsAsk& ask, bool selected = false) {
    if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::SmallButton(label)) ask.commands.push_back(command);
    if (selected) ImGui::PopStyleColor();
    ImGui::SameLine();
}

void transportButtons(const ControlsView& view, ControlsAsk& ask) {
    button(view.paused ? "play" : "pause", StudioCommand::PauseOrResume, ask);
    button("< frame", StudioCommand::FrameBack, ask);
    button("frame >", StudioCommand::FrameForward, ask);
    ImGui::TextUnformatted("  speed");
    ImGui::SameLine();
    // 1, 0.5 and 0.25 are exact in binary, so == can mark the current speed without a tolerance.
    button("1", StudioCommand::SpeedWhole, ask, view.speed == 1.0);
    button("1/2", StudioCommand::SpeedHalf, ask, view.speed == 0.5);
    button("1/4", StudioCommand::SpeedQuarter, ask, view.speed == 0.25);
    ImGui::TextUnformatted("  loop");
    ImGui::SameLine();
    button("in", StudioCommand::LoopIn, ask);
    button("out", StudioCommand::LoopOut, ask);
    button(view.loop ? "off" : "row", StudioCommand::LoopRow, ask);
    button("keys (F1)", StudioCommand::KeyMap, ask);
    char time[64];
    std::snprintf(time, sizeof time, "%.3f s", view.time);
    ImGui::TextUnformatted(time);
}

void problemsPanel(const ControlsView& view) {
    if (view.problems.empty()) return;
    ImGui::SetNextWindowPos({margin, margin});
    ImGui::SetNextWindowSize({panelWidth, 0.0f});
    ImGui::SetNextWindowBgAlpha(0.85f);
    ImGui::Begin("problems", nullptr, fixedWindow | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PushStyleColor(ImGuiCol_Text, problemColour);
    // Passed through %s so that a percent sign in a problem is printed, not taken as a format.
    for (const std::string& line : view.problems) ImGui::TextWrapped("%s", line.c_str());
    ImGui::PopStyleColor();
    ImGui::End();
}

void keyMap(const ControlsView& view, ControlsAsk& ask) {
    if (!view.keyMap) return;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos({size.x * 0.5f, size.y * 0.4f}, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::SetNextWindowBgAlpha(0.9f);
    ImGui::Begin("keys", nullptr, fixedWindow | ImGuiWindowFlags_AlwaysAutoResize);
    if (ImGui::BeginTable("keys", 2)) {
        for (const KeyHelp& key : keyHelp()) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(key.keys);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(key.does);
        }
        ImGui::EndTable();
    }
    // Sends the same command as the keys button; the window stays until a view arrives with keyMap
    // false.
    if (ImGui::SmallButton("close")) ask.commands.push_back(StudioCommand::KeyMap);
    ImGui::End();
}

}  // namespace

ControlsAsk buildControls(const ControlsView& view) {
    ControlsAsk ask;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // The pivot {0, 1} puts the window's bottom left corner on the display's, so the bar grows
    // upwards with its content.
    ImGui::SetNextWindowPos({0.0f, size.y}, ImGuiCond_Always, {0.0f, 1.0f});
    ImGui::SetNextWindowSize({size.x, 0.0f});
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("transport", nullptr, fixedWindow | ImGuiWindowFlags_AlwaysAutoResize);
    transportButtons(view, ask);
    timeline(view, ask);
    ImGui::End();
    problemsPanel(view);
    keyMap(view, ask);
    return ask;
}

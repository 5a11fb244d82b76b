// The show's schedule, read from the picture program's own text, where it is written once: the
// row ends `rowend`, the text card of each row `rowcard`, and the constants that name the scene
// rows (`spiralrow`, `terrainrow`, ...). Every tool that needs a row or a time inside one takes it
// from here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources.h"

struct ScheduleRow {
    double start;
    double end;
    std::string shows;  // "text card 3", "terrain", ..., "black"
};

struct Schedule {
    std::vector<ScheduleRow> rows;

    int count() const;
    // The row (1 to count) that the picture program shows at time t: the first whose end lies
    // beyond t; a time equal to an end belongs to the next row, and the last row takes the rest.
    int rowAt(double t) const;
    const ScheduleRow& row(int number) const;
    // The first row that shows `shows`, or 0 when none does.
    int rowShowing(std::string_view shows) const;
    double middle(int number) const;
};

// The schedule, or what could not be read in one line that names the file and what it expected.
struct ScheduleReading {
    std::optional<Schedule> schedule;
    std::string error;
};

// Reads the schedule from the picture program's text (the joined program or frame.glsl alone, in
// GLSL 1.30 or the web build's GLSL ES). The last row ends at the show's run limit.
ScheduleReading readSchedule(std::string_view pictureText, std::string_view fileName);

// The schedule of a text that must be readable, such as the built-in one; otherwise the program
// ends with the reader's error.
Schedule readScheduleOrExit(std::string_view pictureText, std::string_view fileName);

// The built-in picture program's schedule, read once. Inline, so that the picture text comes from
// the core that each executable links, whichever platform it brings.
inline const Schedule& builtInSchedule() {
    static const Schedule schedule = readScheduleOrExit(pictureSource, "the built-in picture program");
    return schedule;
}

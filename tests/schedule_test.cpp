// The schedule's reader: the rows as the picture program writes them, in the ways GLSL lets it be
// written, and one clear error for what it cannot read.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/schedule.h"
#include "records.h"
#include "resources.h"

extern const char pictureSourceEs[];

namespace {

constexpr const char* fileName = "shaders/picture/frame.glsl";

// A schedule of ten rows written as frame.glsl writes its own: the comment that names an entry,
// an initializer over two lines, numbers with and without a fraction, several constants in one
// declaration, and the uses of both arrays.
const std::string tenRows = R"(#version 130
// The schedule: row r runs while iTime is below rowend[r - 1]; the last row has no end.
/* const float rowend[2] = float[2](1., 2.); */
const float rowend[9] = float[9](3., 11., 15.0,
    19, 50., 76., 86.f, 96., 128.);
// The text card of each row, 0 for the rows with other content.
const int rowcard[10] = int[10](1, 0, 2, 0, 0, 0, 0, 3, 0, 0);
const int spiralrow = 2, terrainrow = 4, pillarsrow = 5, latticerow = 6,
    wallsrow = 7;
const int outrorow = 9;

int rowat(float t)
{
    int row = 1;
    for(int i = 0; i < 9; ++i) row += int(t >= rowend[i]);
    return row;
}

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    int row = rowat(iTime), card = rowcard[row - 1];
}
)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

Schedule readOrFail(const std::string& text) {
    const ScheduleReading reading = readSchedule(text, fileName);
    EXPECT_TRUE(reading.schedule) << reading.error;
    return reading.schedule.value_or(Schedule{});
}

std::vector<std::string> showsOf(const Schedule& schedule) {
    std::vector<std::string> shows;
    for (const ScheduleRow& row : schedule.rows) shows.push_back(row.shows);
    return shows;
}

TEST(ScheduleReader, ReadsTheRowsAsTheProgramWritesThem) {
    const Schedule schedule = readOrFail(tenRows);
    const std::vector<double> ends = {3, 11, 15, 19, 50, 76, 86, 96, 128, Settings{}.runLimit};
    ASSERT_EQ(schedule.count(), 10);
    double start = 0.0;
    for (int row = 1; row <= schedule.count(); ++row) {
        EXPECT_EQ(schedule.row(row).start, start) << row;
        EXPECT_EQ(schedule.row(row).end, ends[static_cast<std::size_t>(row - 1)]) << row;
        start = schedule.row(row).end;
    }
    EXPECT_EQ(showsOf(schedule),
              (std::vector<std::string>{"text card 1", "spiral scene", "text card 2", "terrain", "cell pillars",
                                        "sphere lattice", "cell walls", "text card 3", "logo outro", "black"}));
}

// A card and a scene constant on one row: the program draws the card.
TEST(ScheduleReader, ARowWithACardShowsTheCard) {
    const Schedule schedule = readOrFail(replaced(tenRows, "wallsrow = 7", "wallsrow = 8"));
    EXPECT_EQ(schedule.row(8).shows, "text card 3");
    EXPECT_EQ(schedule.row(7).shows, "black");
}

TEST(ScheduleReader, SizesLeftOutOfTheDeclarationAreCounted) {
    const Schedule schedule = readOrFail(replaced(tenRows, "rowend[9] = float[9]", "rowend[] = float[]"));
    EXPECT_EQ(schedule.count(), 10);
}

// Each row end as the program holds it, a 32-bit float: a time just below float(6.1) is in the
// first row and float(6.1) itself in the second, as the program compares them.
TEST(ScheduleReader, EndsAreTheProgramsFloats) {
    const Schedule schedule = readOrFail(replaced(tenRows, "(3., 11.", "(6.1, 11."));
    const float end = 6.1f;
    EXPECT_EQ(schedule.row(1).end, static_cast<double>(end));
    EXPECT_EQ(schedule.rowAt(std::nextafter(end, 0.0f)), 1);
    EXPECT_EQ(schedule.rowAt(end), 2);
}

TEST(ScheduleReader, WhatItCannotReadIsOneErrorNamingTheFile) {
    struct Case {
        std::string from, to, error;
    };
    const Case cases[] = {
        {"rowend[9] = float[9]", "ends[9] = float[9]",
         "found no declaration `const float rowend[N] = float[N](...)` of the row ends"},
        {"rowend[9] = float[9]", "rowend[10] = float[10]", "rowend is declared with 10 entries but lists 9"},
        {"rowcard[10] = int[10](1, 0, 2, 0, 0, 0, 0, 3, 0, 0)", "rowcard[9] = int[9](1, 0, 2, 0, 0, 0, 0, 3, 0)",
         "rowcard has 9 entries where rowend makes 10 rows"},
        {"19, 50.", "19, fifty", "rowend's entry `fifty` is not a number"},
        {"19, 50.", "19, 0x32", "rowend's entry `0x32` is not a number"},
        {"19, 50.", "19, 12.", "rowend's ends must rise from 0, but 12. follows 19"},
        {"96., 128.", "96., 180.", "rowend's last end 180 is not before the show's end at 180"},
        {"int[10](1, 0, 2,", "int[10](1, -1, 2,", "rowcard is not a list of constants"},
        {"wallsrow = 7", "wallrow = 7", "found no `const int wallsrow`, the row of the cell walls"},
        {"const int outrorow = 9;", "const int outrorow = 11;", "outrorow is 11, not a row from 1 to 10"},
        {"float rowend[9] = float[9](", "float rowend[9] = (", "rowend is not declared as `const float rowend[N]"},
    };
    for (const Case& k : cases) {
        const ScheduleReading reading = readSchedule(replaced(tenRows, k.from, k.to), fileName);
        EXPECT_FALSE(reading.schedule) << k.to;
        EXPECT_EQ(reading.error.rfind(std::string(fileName) + ": " + k.error, 0), 0u) << reading.error;
    }
}

// Row 1 takes every time before its end, negative ones too; an end belongs to the next row; the
// last row takes the run limit and beyond.
TEST(ScheduleReader, EachTimeFallsInOneRow) {
    const Schedule schedule = readOrFail(tenRows);
    struct Case {
        double time;
        int row;
    };
    for (const Case& k : {Case{-20, 1}, Case{0, 1}, Case{std::nextafter(3.0, 0.0), 1}, Case{3, 2}, Case{49.99, 5},
                          Case{127.9, 9}, Case{128, 10}, Case{180, 10}, Case{1000, 10}})
        EXPECT_EQ(schedule.rowAt(k.time), k.row) << k.time;
    EXPECT_EQ(schedule.rowShowing("cell walls"), 7);
    EXPECT_EQ(schedule.rowShowing("text card 4"), 0);
    EXPECT_EQ(schedule.middle(7), 81.0);
}

// The show's own program, as the desktop builds embed it and as the web build turns it into
// GLSL ES, names every row.
TEST(ScheduleReader, ReadsTheBuiltInProgramInBothDialects) {
    const std::vector<std::string> shows = {
        "text card 1", "spiral scene", "text card 2", "text card 3", "terrain",     "text card 4",
        "text card 5", "text card 6",  "text card 7", "cell pillars", "sphere lattice", "cell walls",
        "text card 8", "text card 9",  "text card 10", "logo outro", "black"};
    EXPECT_EQ(showsOf(builtInSchedule()), shows);
    EXPECT_EQ(builtInSchedule().rows.back().end, Settings{}.runLimit);
    const Schedule es = readOrFail(pictureSourceEs);
    ASSERT_EQ(es.count(), builtInSchedule().count());
    for (int row = 1; row <= es.count(); ++row) {
        EXPECT_EQ(es.row(row).start, builtInSchedule().row(row).start) << row;
        EXPECT_EQ(es.row(row).end, builtInSchedule().row(row).end) << row;
    }
    EXPECT_EQ(std::string(pictureSourceEs).rfind("#version 300 es\n", 0), 0u);
}

}  // namespace

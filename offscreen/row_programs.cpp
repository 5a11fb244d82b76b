/*
 * Keeps one program slot per schedule row and fills it when the row is first selected. select
 * finds the row for the time, builds its copy if the slot is empty, and makes it the run state's
 * picture program. A row whose copy fails gets the show's program in its slot, so the build is not
 * tried again.
 */
#include "offscreen/row_programs.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core.h"
#include "records.h"

namespace {

constexpr int defineLine = 2;

}  // namespace

std::string rowProgramSource(const std::string& pictureText, int row) {
    std::string text = pictureText;
    const std::size_t lineEnd = text.find('\n');
    // A text without a line break gets the define at its very end.
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1,
                "#define FIXED_ROW " + std::to_string(row) + "\n");
    return text;
}

int pictureLineOfRowLine(int rowLine) {
    // Lines of a copy map as 1 to 1, 2 to 0 and 3 to 2.
    if (rowLine < defineLine) return rowLine;
    return rowLine == defineLine ? 0 : rowLine - 1;
}

ProgramLink compileRowProgram(const std::string& pictureText, int row) {
    return compileAndLinkFragment(rowProgramSource(pictureText, row));
}

// The members' declaration order matters: `programs` is sized from the member schedule, since the
// parameter of the same name has been moved from by then.
RowPrograms::RowPrograms(GLuint showProgram, std::string pictureText, Schedule schedule)
    : showProgram(showProgram),
      pictureText(std::move(pictureText)),
      schedule(std::move(schedule)),
      programs(static_cast<std::size_t>(this->schedule.count())) {}

void RowPrograms::select(float elapsed) {
    const int row = schedule.rowAt(elapsed);
    // `current` starts at 0, which is no row's number, so the first call gets past this test.
    if (row == current) return;
    GLuint& program = programs[static_cast<std::size_t>(row - 1)];
    if (program == 0) program = build(row);
    current = row;
    runState.pictureProgram = program;
    // Uniform locations belong to one program, so they are looked up again after each switch.
    lookUpPictureUniforms();
}

void RowPrograms::adopt(int row, GLuint program) {
    programs[static_cast<std::size_t>(row - 1)] = program;
}

std::vector<GLuint> RowPrograms::builtPrograms() const {
    std::vector<GLuint> built;
    for (const GLuint program : programs)
        if (program != 0 && program != showProgram && std::find(built.begin(), built.end(), program) == built.end())
            built.push_back(program);
    return built;
}

// Should a copy not build, its row is drawn with the show's own program, which gives the same
// pixels more slowly.
GLuint RowPrograms::build(int row) {
    const ProgramLink compiled = compileRowProgram(pictureText, row);
    if (compiled.ok()) return compiled.program;
    std::fprintf(stderr, "%s: the program for row %d does not build, drawing it with the show's: %s\n",
                 program_invocation_short_name, row, compiled.log.c_str());
    return showProgram;
}

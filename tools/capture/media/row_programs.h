// The picture program specialised for each schedule row: the show's own joined text with the row
// fixed by a define, so that a processor rasteriser runs none of the other rows' code. Each is
// built the first time its row is drawn; the frames are byte for byte those of the full program.
#pragma once

#include <array>
#include <string>

#include "gl.h"
#include "media/schedule_rows.h"

// The picture program's text with FIXED_ROW defined as the row (1 to 17) right after its version
// line.
std::string rowProgramSource(const char* pictureText, int row);

class RowPrograms {
public:
    // showProgram draws a row whose own copy does not compile.
    explicit RowPrograms(GLuint showProgram) : showProgram(showProgram) {}

    // Makes the program of the row that shows the time current, with its uniforms looked up.
    // elapsed is the show time exactly as the frame driver hands it to the picture program.
    void select(float elapsed);

private:
    GLuint build(int row);

    GLuint showProgram;
    std::array<GLuint, scheduleRowEnds.size()> programs{};
    int current = 0;
};

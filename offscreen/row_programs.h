// The picture program specialised for each schedule row: the show's own joined text with the row
// fixed by a define, so that a processor rasteriser runs none of the other rows' code. Each is
// built the first time its row is drawn; the frames are byte for byte those of the full program.
#pragma once

#include <string>
#include <vector>

#include "gl.h"
#include "lib/schedule.h"
#include "offscreen/program_link.h"

// The picture program's text with FIXED_ROW defined as the row (from 1) right after its version
// line.
std::string rowProgramSource(const std::string& pictureText, int row);
// The line of the picture program's text that a line of a row's copy comes from (0 for the
// define itself), for mapping the compiler's line numbers back.
int pictureLineOfRowLine(int rowLine);

ProgramLink compileRowProgram(const std::string& pictureText, int row);

class RowPrograms {
public:
    // showProgram draws a row whose own copy does not build. The text is the joined picture
    // program (the one built in, or the files as drift-studio reads them) and the schedule its own.
    RowPrograms(GLuint showProgram, std::string pictureText, Schedule schedule = builtInSchedule());

    // Makes the program of the row that shows the time current, with its uniforms looked up.
    // elapsed is the show time exactly as the frame driver hands it to the picture program.
    void select(float elapsed);
    // Takes a row's copy already built from this text.
    void adopt(int row, GLuint program);
    // The rows' own copies built so far (the show's program not among them).
    std::vector<GLuint> builtPrograms() const;

private:
    GLuint build(int row);

    GLuint showProgram;
    std::string pictureText;
    Schedule schedule;
    std::vector<GLuint> programs;
    int current = 0;
};

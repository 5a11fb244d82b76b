/*
 * Switches the show to a picture program made for one schedule row. select finds the row of the
 * time, builds its program on first use, puts it in runState and has the uniforms looked up again,
 * since their locations belong to one linked program.
 */
#include "media/row_programs.h"

#include "common/report.h"
#include "core.h"
#include "records.h"
#include "resources.h"

namespace {

constexpr GLsizei logBufferSize = 1024;

}  // namespace

// GLSL lets no code come before the #version line, so the define goes after the first line break,
// or at the end of a text that has none.
std::string rowProgramSource(const char* pictureText, int row) {
    std::string text = pictureText;
    const std::size_t lineEnd = text.find('\n');
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1,
                "#define FIXED_ROW " + std::to_string(row) + "\n");
    return text;
}

void RowPrograms::select(float elapsed) {
    const int row = scheduleRowAt(elapsed);
    if (row == current) return;
    // Rows count from 1 and slots from 0, so row 17 is in slot 16; a current of 0 means that no
    // row was chosen yet.
    GLuint& program = programs[static_cast<std::size_t>(row - 1)];
    if (program == 0) program = build(row);
    current = row;
    runState.pictureProgram = program;
    lookUpPictureUniforms();
}

// Compiled without the show's console report. Should a copy not compile, its row is drawn with the
// show's own program, which gives the same pixels more slowly.
GLuint RowPrograms::build(int row) {
    const std::string text = rowProgramSource(pictureSource, row);
    const char* source = text.c_str();
    const GLint length = static_cast<GLint>(text.size());
    const GLuint shader = gl.glCreateShader(GL_FRAGMENT_SHADER);
    gl.glShaderSource(shader, 1, &source, &length);
    gl.glCompileShader(shader);
    GLint status = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != 1) {
        char log[logBufferSize] = {};
        gl.glGetShaderInfoLog(shader, logBufferSize, nullptr, log);
        reportLine("the program for row " + std::to_string(row) + " does not compile, drawing it with the show's: " +
                   log);
        return showProgram;
    }
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, shader);
    gl.glLinkProgram(program);
    return program;
}

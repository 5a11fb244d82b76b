#include "offscreen/row_programs.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core.h"
#include "platform.h"
#include "records.h"

namespace {

constexpr GLsizei logBufferSize = 4096;
constexpr int defineLine = 2;

using PfnDeleteObject = void (APIENTRY*)(GLuint object);

// Deleting is for a tool that builds programs again and again (drift-studio on every save); the
// entry points are looked up the first time.
void deleteShader(GLuint shader) {
    static const auto entry = reinterpret_cast<PfnDeleteObject>(platformProcAddress("glDeleteShader"));
    if (entry) entry(shader);
}

}  // namespace

std::string rowProgramSource(const std::string& pictureText, int row) {
    std::string text = pictureText;
    const std::size_t lineEnd = text.find('\n');
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1,
                "#define FIXED_ROW " + std::to_string(row) + "\n");
    return text;
}

int pictureLineOfRowLine(int rowLine) {
    if (rowLine < defineLine) return rowLine;
    return rowLine == defineLine ? 0 : rowLine - 1;
}

CompiledProgram compileFragmentProgram(const std::string& text) {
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
        deleteShader(shader);
        return {0, log};
    }
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, shader);
    gl.glLinkProgram(program);
    deleteShader(shader);  // goes with the program
    return {program, {}};
}

void releaseProgram(GLuint program) {
    static const auto entry = reinterpret_cast<PfnDeleteObject>(platformProcAddress("glDeleteProgram"));
    if (entry && program != 0) entry(program);
}

CompiledProgram compileRowProgram(const std::string& pictureText, int row) {
    return compileFragmentProgram(rowProgramSource(pictureText, row));
}

RowPrograms::RowPrograms(GLuint showProgram, std::string pictureText)
    : showProgram(showProgram), pictureText(std::move(pictureText)) {}

void RowPrograms::select(float elapsed) {
    const int row = scheduleRowAt(elapsed);
    if (row == current) return;
    GLuint& program = programs[static_cast<std::size_t>(row - 1)];
    if (program == 0) program = build(row);
    current = row;
    runState.pictureProgram = program;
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

// Should a copy not compile, its row is drawn with the show's own program, which gives the same
// pixels more slowly.
GLuint RowPrograms::build(int row) {
    const CompiledProgram compiled = compileRowProgram(pictureText, row);
    if (compiled.program != 0) return compiled.program;
    std::fprintf(stderr, "%s: the program for row %d does not compile, drawing it with the show's: %s\n",
                 program_invocation_short_name, row, compiled.log.c_str());
    return showProgram;
}

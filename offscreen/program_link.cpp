/*
 * Compiles one fragment shader, links it alone into a program, and returns either the program or
 * the log of the step that failed. Calls that the `gl` table is not used for come from a second
 * table, filled through platformProcAddress on first use. Both failure paths read the log before
 * they delete the object that holds it.
 */
#include "offscreen/program_link.h"

#include <algorithm>

#include "gl.h"
#include "platform.h"
#include "records.h"

namespace {

constexpr GLenum GL_LINK_STATUS = 0x8B82;

using PfnGetProgramiv = void (APIENTRY*)(GLuint program, GLenum name, GLint* value);
using PfnGetProgramInfoLog = void (APIENTRY*)(GLuint program, GLsizei bufferSize, GLsizei* length, GLchar* log);
using PfnDeleteObject = void (APIENTRY*)(GLuint object);

// The calls beyond the show's own entry points, looked up the first time a program is built.
struct LinkEntries {
    PfnGetProgramiv getProgramiv;
    PfnGetProgramInfoLog getProgramInfoLog;
    PfnDeleteObject deleteShader;
    PfnDeleteObject deleteProgram;
};

template <typename Entry>
Entry entryPoint(const char* name) {
    return reinterpret_cast<Entry>(platformProcAddress(name));
}

const LinkEntries& linkEntries() {
    // The static is initialised on the first call, and later calls reuse the same pointers.
    static const LinkEntries entries = {entryPoint<PfnGetProgramiv>("glGetProgramiv"),
                                        entryPoint<PfnGetProgramInfoLog>("glGetProgramInfoLog"),
                                        entryPoint<PfnDeleteObject>("glDeleteShader"),
                                        entryPoint<PfnDeleteObject>("glDeleteProgram")};
    return entries;
}

std::string shaderLog(GLuint shader) {
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL's log length counts the closing null and is 0 when there is no log, so the buffer gets at
    // least one byte. Returning through c_str() drops that null from the string.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl.glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.c_str();
}

std::string programLog(GLuint program) {
    GLint length = 0;
    linkEntries().getProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    linkEntries().getProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.c_str();
}

GLuint compiledShader(std::string_view text, std::string& log) {
    const char* source = text.data();
    // A string_view need not end in a null, so the length is passed along instead of letting GL
    // search for the end.
    const GLint length = static_cast<GLint>(text.size());
    const GLuint shader = gl.glCreateShader(GL_FRAGMENT_SHADER);
    gl.glShaderSource(shader, 1, &source, &length);
    gl.glCompileShader(shader);
    GLint status = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 1) return shader;
    log = shaderLog(shader);
    linkEntries().deleteShader(shader);
    return 0;
}

}  // namespace

ProgramLink compileAndLinkFragment(std::string_view text) {
    ProgramLink link;
    const GLuint shader = compiledShader(text, link.log);
    // The compiler's messages are already in link.log here, and the program is still 0, which is
    // what ok() tests.
    if (shader == 0) return link;
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, shader);
    gl.glLinkProgram(program);
    // GL merely marks an attached shader for deletion, so the link status and the program below
    // are unaffected.
    linkEntries().deleteShader(shader);  // goes with the program
    GLint status = 0;
    linkEntries().getProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 1) {
        link.program = program;
        return link;
    }
    link.log = programLog(program);
    linkEntries().deleteProgram(program);
    return link;
}

void releaseProgram(unsigned program) {
    // Accepts the 0 of a failed build and does nothing with it.
    if (program != 0) linkEntries().deleteProgram(program);
}

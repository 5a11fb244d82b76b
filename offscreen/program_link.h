// Builds a fragment-only program from one text without the show's console report, as the tools
// and tests that build programs of their own do (the rows' copies, the studio's reloads, the GLSL
// harness). The core's buildProgram stays as the show runs it, which never reads the link status.
#pragma once

#include <string>
#include <string_view>

struct ProgramLink {
    unsigned program = 0;
    std::string log;  // the compiler's or the linker's messages when the build failed
    bool ok() const { return program != 0; }
};

// Compiles and links; on a compile or link failure the program is 0 and nothing is left behind.
ProgramLink compileAndLinkFragment(std::string_view text);
// Deletes a program that compileAndLinkFragment built.
void releaseProgram(unsigned program);

// The one way the tools build a program of their own: a compile failure gives the compiler's
// log, a text that compiles but does not link the linker's, and neither leaves a program.

#include <gtest/gtest.h>

#include <string>

#include "glsl_harness.h"
#include "offscreen/program_link.h"

namespace {

TEST(ProgramLink, ReadsTheCompileAndTheLinkStatus) {
    struct Case {
        const char* what;
        const char* text;
        const char* logHolds;  // empty: the program builds
    };
    const Case cases[] = {
        {"a valid text", "#version 130\nvoid main() { gl_FragColor = vec4(1.); }\n", ""},
        {"a compile error", "#version 130\nvoid main() { gl_FragColor = vec4(1.) }\n", "error"},
        {"a function declared and never defined",
         "#version 130\nvec4 shade();\nvoid main() { gl_FragColor = shade(); }\n",
         "unresolved reference to function"},
    };
    harness::openContext();
    for (const Case& k : cases) {
        const ProgramLink link = compileAndLinkFragment(k.text);
        const bool builds = std::string(k.logHolds).empty();
        EXPECT_EQ(link.ok(), builds) << k.what;
        EXPECT_EQ(link.program != 0, builds) << k.what;
        if (builds) EXPECT_EQ(link.log, "") << k.what;
        else EXPECT_NE(link.log.find(k.logHolds), std::string::npos) << k.what << ": " << link.log;
        releaseProgram(link.program);
    }
}

}  // namespace

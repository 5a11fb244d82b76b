// drift-studio's reading of the program files: the join in the build's order, and the compiler's
// line numbers mapped back to files and lines, across a file that does not end its last line and
// past the line a row's copy adds.

#include <gtest/gtest.h>

#include <fstream>

#include "program_runs.h"
#include "offscreen/row_programs.h"
#include "shader_files.h"

namespace {

using namespace program_runs;

TEST(StudioFiles, TheJoinIsTheBuildsJoinedText) {
    std::string problem;
    const auto picture = readProgram(std::string(DRIFT_SOURCE_DIR) + "/shaders", pictureFiles, problem);
    ASSERT_TRUE(picture) << problem;
    EXPECT_EQ(picture->text, readText(fs::path(DRIFT_BINARY_DIR) / "shaders/picture.frag"));
    const auto sound = readProgram(std::string(DRIFT_SOURCE_DIR) + "/shaders", soundFiles, problem);
    ASSERT_TRUE(sound) << problem;
    EXPECT_EQ(sound->text, readText(fs::path(DRIFT_BINARY_DIR) / "shaders/sound.frag"));
}

TEST(StudioFiles, CompilerLinesPointIntoTheFiles) {
    const fs::path dir = freshDirectory("files");
    fs::create_directories(dir / "picture");
    // "b" does not end its last line, so "c" starts on that line of the joined text.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"header", "#version 130\nline 2\n"}, {"toolkit", "a1\na2\na3\n"}, {"font", "b1\nb2"},
        {"cards", "c1\nc2\n"},                {"scenes", ""},                {"frame", "f1\n"}};
    for (const auto& [name, text] : files) std::ofstream(dir / "picture" / (name + ".glsl"), std::ios::binary) << text;
    std::string problem;
    const auto program = readProgram(dir.string(), pictureFiles, problem);
    ASSERT_TRUE(program) << problem;
    const std::string p = dir.string() + "/picture/";
    struct Case {
        std::string log;
        std::string mapped;
    };
    const auto asCompiled = [](int line) { return line; };
    for (const Case& c : {Case{"0:1(1): error: x", p + "header.glsl:1:1: error: x\n"},
                          Case{"0:5(3): warning: y", p + "toolkit.glsl:3:3: warning: y\n"},
                          Case{"0:7(2): error: z", p + "font.glsl:2:2: error: z\n"},
                          Case{"0:8(1): error: w", p + "cards.glsl:2:1: error: w\n"},
                          Case{"0:9(1): error: v", p + "frame.glsl:1:1: error: v\n"},
                          Case{"0(4) : error C0000: u", p + "toolkit.glsl:2: error C0000: u\n"},
                          Case{"0:99(1): error: past the end", "0:99(1): error: past the end\n"},
                          Case{"no line here", "no line here\n"}})
        EXPECT_EQ(mapCompilerLog(c.log, *program, asCompiled), c.mapped) << c.log;
    // In a row's copy the define is line 2, so its line 6 is the text's line 5.
    EXPECT_EQ(mapCompilerLog("0:6(3): error: y", *program, pictureLineOfRowLine), p + "toolkit.glsl:3:3: error: y\n");
    EXPECT_EQ(rowProgramSource(program->text, 4).rfind("#version 130\n#define FIXED_ROW 4\nline 2\n", 0), 0u);
}

}  // namespace

// Program building: the compile report on the console, and the GLSL harness itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core.h"
#include "glsl_harness.h"
#include "records.h"

namespace {

// The context has to be open before the first call through gl. The compile status is not looked at
// here, so a shader that failed is returned like one that compiled, and the tests can ask for the
// report of either.
GLuint compiledShader(const std::string& text) {
    harness::openContext();
    const GLuint shader = gl.glCreateShader(GL_FRAGMENT_SHADER);
    const char* source = text.c_str();
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    return shader;
}

std::string reportOf(GLuint shader) {
    testing::internal::CaptureStdout();
    reportShaderCompile(shader);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(CompileReport, SuccessPrintsTwoLines) {
    const std::string report = reportOf(compiledShader("#version 130\nvoid main() { gl_FragColor = vec4(1.); }\n"));
    EXPECT_EQ(report, "debugging shader.\nshader compilation successful.\n");
}

TEST(CompileReport, FailurePrintsFourLinesWithTheLog) {
    const GLuint shader = compiledShader("#version 130\nvoid main() { gl_FragColor = nope; }\n");
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating null in this length, so the string has room for it. The resize
    // below drops it again, while the report is expected to print the uncut length.
    std::string log(static_cast<std::size_t>(length), '\0');
    gl.glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(log.find('\0'));
    ASSERT_NE(log.find("nope"), std::string::npos);
    EXPECT_EQ(reportOf(shader), "debugging shader.\nFAILED.\nlog length: " + std::to_string(length) + "\nerror: " + log + "\n");
}

TEST(CompileReport, LongLogIsCutToItsFirst1023Characters) {
    std::string body;
    // A hundred undeclared names push the log past 1024 characters, which the length check
    // confirms before the cut is measured.
    for (int i = 0; i < 100; ++i) body += "float v" + std::to_string(i) + " = undefinedname" + std::to_string(i) + ";\n";
    const std::string report = reportOf(compiledShader("#version 130\nvoid main() {\n" + body + "}\n"));
    const std::size_t lengthAt = report.find("log length: ") + 12;
    EXPECT_GT(std::stoi(report.substr(lengthAt)), 1024);
    // The first match is the report's own label, since the log's text comes after it. Without a
    // match, npos + 7 wraps round to 6, so the check below adds 7 as well.
    const std::size_t logAt = report.find("error: ") + 7;
    ASSERT_NE(logAt, std::string::npos + 7);
    EXPECT_EQ(report.size() - logAt, 1023u + 1u) << "the log and its line end";
}

TEST(Harness, EvaluatesAFunctionPerTexel) {
    const unsigned program =
        harness::compile({"sound/header.glsl"}, "vec4 evaluate(vec4 a) { return vec4(a.x * 2., a.y + a.z, PI, a.w); }");
    std::vector<harness::Vec4> inputs;
    for (int i = 0; i < 600; ++i) inputs.push_back({float(i), 0.5f, 0.25f, -float(i)});
    const auto results = harness::evaluate(program, inputs);
    ASSERT_EQ(results.size(), inputs.size());
    // For i = 3 the input (3, 0.5, 0.25, -3) must give (6, 0.75, PI, -3). All but PI are exact in
    // floats; x and w change with i, so results in the wrong order would show.
    for (int i = 0; i < 600; ++i) {
        EXPECT_EQ(results[i][0], 2.0f * i);
        EXPECT_EQ(results[i][1], 0.75f);
        EXPECT_FLOAT_EQ(results[i][2], 3.14159265f);
        EXPECT_EQ(results[i][3], -float(i));
    }
}

// GLSL lets only white space and comments stand before #version, so a define cannot simply be put
// in front of the text.
TEST(Harness, DefinesGoRightAfterTheVersionLine) {
    const unsigned program = harness::compile({"sound/header.glsl"},
                                              "vec4 evaluate(vec4 a) { return vec4(float(DEBUG_ONLY_TRACK)); }",
                                              "#define DEBUG_ONLY_TRACK 3");
    EXPECT_EQ(harness::evaluate(program, {{0, 0, 0, 0}})[0][0], 3.0f);
}

}  // namespace

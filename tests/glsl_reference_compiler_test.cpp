// Both joined programs, exactly as the executable holds them, pass Khronos' reference compiler as
// GLSL 1.30 fragment programs, so that they do not rely on what Mesa alone accepts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "resources.h"

namespace {

// Returns the validator's stdout and stderr together, for use as the failure message. `status`
// becomes the result of pclose, 0 only when the command exits with 0, or -1 when the pipe cannot
// be opened.
std::string validatorOutput(const std::string& path, int& status) {
    std::string output;
    FILE* pipe = popen(("glslangValidator -S frag " + path + " 2>&1").c_str(), "r");
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) output += line;
    status = pipe ? pclose(pipe) : -1;
    return output;
}

// Binary mode keeps the bytes as they are for the exact comparison; an unreadable file gives an
// empty string.
std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class ReferenceCompiler : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::system("command -v glslangValidator > /dev/null") != 0)
            GTEST_SKIP() << "glslangValidator (Debian glslang-tools) is not installed";
    }
};

TEST_P(ReferenceCompiler, AcceptsTheJoinedProgram) {
    const std::string path = std::string(DRIFT_BINARY_DIR) + "/shaders/" + GetParam() + ".frag";
    const std::string text = fileText(path);
    // The first letter picks the embedded text: "sound" takes soundSource, "picture" takes
    // pictureSource.
    EXPECT_EQ(text, std::string(GetParam()[0] == 's' ? soundSource : pictureSource))
        << "the build folder's text is not the one the executable holds";
    // Searching back from position 0 can match only at the start, so 0 means the text begins with
    // the version line.
    EXPECT_EQ(text.rfind("#version 130\n", 0), 0u);
    int status = 0;
    const std::string output = validatorOutput(path, status);
    EXPECT_EQ(status, 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Programs, ReferenceCompiler, testing::Values("sound", "picture"));

}  // namespace

// The song's share of the sound precompute, all 23 blocks each: the whole piece, each track alone
// (DEBUG_ONLY_TRACK) and a silent song, with LP_NUM_THREADS reported. llvmpipe runs every
// instrument's code for every sample whether its notes sound or not, so a track alone costs
// about as much as the whole piece; the figures show that fixed cost.


#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core.h"
#include "glsl_harness.h"
#include "quiet_stdout.h"
#include "records.h"
#include "resources.h"

namespace {

std::string withDefine(const std::string& source, const std::string& define) {
    const std::size_t lineEnd = source.find('\n');
    return source.substr(0, lineEnd + 1) + define + "\n" + source.substr(lineEnd + 1);
}

double precomputeSeconds(const std::string& source) {
    const QuietStdout quiet;
    buildProgram(source.c_str(), ProgramKind::Sound);
    lookUpSoundUniforms();
    const auto start = std::chrono::steady_clock::now();
    renderSoundBlocks();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    harness::openContext();
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("LP_NUM_THREADS=%s, %d blocks\n", threads ? threads : "(all cores)", soundBlockCount());
    std::printf("whole piece: %.2f s\n", precomputeSeconds(soundSource));
    for (int track = 0; track < 9; ++track)
        std::printf("track %d alone: %.2f s\n", track,
                    precomputeSeconds(withDefine(soundSource, "#define DEBUG_ONLY_TRACK " + std::to_string(track))));
    const std::string silent = harness::readShader("sound/header.glsl") + "float song(float t) { return 0.; }\n" +
                               harness::readShader("sound/entry.glsl");
    std::printf("silent song: %.2f s\n", precomputeSeconds(silent));
    return 0;
}

// The host's own costs: start-up to the first sound block, the precompute's host share and its
// peak memory, one measureLevel call and the per-frame work without the draw.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "glsl_harness.h"
#include "quiet_stdout.h"
#include "platform.h"
#include "records.h"
#include "resources.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The kernel keeps this figure as a high-water mark, in KiB on Linux. It never falls, so the
// difference of two readings shows only growth past the earlier peak.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Start-up of the real sound program up to the read-back of its first block.
double startUpToFirstBlock(Clock::time_point processStart) {
    harness::openContext();
    settings.audioLength = 0.0;
    precomputeSound();
    // Back to the default length, because the full precomputes that follow read the same global
    // settings.
    settings.audioLength = Settings{}.audioLength;
    return secondsSince(processStart);
}

// The program is built and its uniforms looked up before the clock starts, so the result covers
// renderSoundBlocks alone.
double precomputeSeconds(const char* source) {
    buildProgram(source, ProgramKind::Sound);
    lookUpSoundUniforms();
    const auto start = Clock::now();
    renderSoundBlocks();
    return secondsSince(start);
}

void printPrecomputeFigures(Clock::time_point processStart) {
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("LP_NUM_THREADS=%s\n", threads ? threads : "(all cores)");
    double firstBlock = 0.0, song = 0.0, host = 0.0;
    long grown = 0;
    {
        // The scope ends before the first figure is printed; while quiet is alive, stdout goes to
        // /dev/null.
        const QuietStdout quiet;
        firstBlock = startUpToFirstBlock(processStart);
        // Read after the first block, so that memory already taken by start-up is not counted as
        // growth of the full precompute.
        const long before = peakKilobytes();
        song = precomputeSeconds(soundSource);
        grown = peakKilobytes() - before;
        // Same header and entry as files, with a song that returns 0, so hardly any shader work is
        // left in the time.
        const std::string silent = harness::readShader("sound/header.glsl") + "float song(float t) { return 0.; }\n" +
                                   harness::readShader("sound/entry.glsl");
        host = precomputeSeconds(silent.c_str());
    }
    std::printf("start-up to the first sound block read back: %.3f s\n", firstBlock);
    std::printf("precompute of all %d blocks: %.2f s\n", soundBlockCount(), song);
    std::printf("the same with a silent song (host share: read-back, uniforms, lines): %.3f s = %.1f %%\n",
                 host, 100.0 * host / song);
    std::printf("peak memory grew by %.1f MiB for one sample buffer of %.1f MiB\n", grown / 1024.0,
                 runState.sampleFrameCount * 4 / 1048576.0);
}

// A level window of music-like words around the position.
void fillMusicLikeBuffer(std::vector<std::uint8_t>& bytes) {
    for (std::size_t f = 0; f < bytes.size() / 4; ++f) {
        // Words stay within 16384 to 17183. For f = 1 the shift gives 2531, 2531 % 800 is 131 and
        // w is 16515, stored low byte first as 131, 64. Bytes 2 and 3 of the frame keep the
        // vector's zeros.
        const unsigned w = 16384 + static_cast<unsigned>((f * 2654435761u) >> 20) % 800;
        bytes[f * 4] = w & 0xff;
        bytes[f * 4 + 1] = w >> 8;
    }
    // runState holds a bare pointer, so the caller's vector must outlive every measureLevel call
    // that reads it.
    runState.sampleBuffer = bytes.data();
    runState.sampleFrameCount = static_cast<std::int32_t>(bytes.size() / 4);
}

void BM_measureLevel(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(4u * 44100u * 140u);
    fillMusicLikeBuffer(bytes);
    double elapsed = 0.0;
    for (auto _ : state) {
        measureLevel(elapsed);
        elapsed += 0.016;
        // The buffer lasts 140 s; starting over past 130 keeps the position about 10 s short of
        // its end.
        if (elapsed > 130.0) elapsed = 0.0;
        benchmark::DoNotOptimize(runState.levelHistory[0]);
    }
}
BENCHMARK(BM_measureLevel);

// measureLevel plus the picture program's inputs: everything renderFrame does but the draw.
void BM_hostFrameWork(benchmark::State& state) {
    harness::openContext();
    std::vector<std::uint8_t> bytes(4u * 44100u * 140u);
    fillMusicLikeBuffer(bytes);
    {
        const QuietStdout quiet;
        buildProgram(pictureSource, ProgramKind::Picture);
        lookUpPictureUniforms();
    }
    double elapsed = 20.0;
    for (auto _ : state) {
        measureLevel(elapsed);
        setPictureUniforms(elapsed);
        elapsed += 0.016;
    }
}
BENCHMARK(BM_hostFrameWork);

}  // namespace

int main(int argc, char** argv) {
    const auto processStart = Clock::now();
    // Runs before the benchmarks, which point runState at their own buffers and would change the
    // sample count printed here.
    printPrecomputeFigures(processStart);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

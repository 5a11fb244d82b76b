// The show's figures on this machine: the sound precompute, one 1920 × 1080 frame at the middle
// of each schedule row, and the host's own work per frame (the level meter and the picture
// inputs), each with the llvmpipe thread setting it ran under.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "facts.h"
#include "glsl_harness.h"
#include "headless.h"
#include "lib/schedule.h"
#include "platform.h"
#include "quiet_stdout.h"
#include "records.h"
#include "resources.h"

extern "C" void glFinish();

namespace {

constexpr int benchWidth = 1920;
constexpr int benchHeight = 1080;

std::string llvmpipeThreads() {
    const char* threads = std::getenv("LP_NUM_THREADS");
    if (threads && *threads) return threads;
    return "unset (llvmpipe's default, " + std::to_string(std::thread::hardware_concurrency()) + " cores here)";
}

template <typename Work>
double secondsOf(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void openWindow() {
    settings.renderWidth = benchWidth;
    settings.renderHeight = benchHeight;
    openShowContext(nullptr);
}

void renderBlocksInOneDraw() {
    for (std::int32_t block = 0; block < soundBlockCount(); ++block)
        harness::renderSoundBlockInOneDraw(block, runState.sampleBuffer + std::size_t(block) * settings.blockSize * 4);
}

// The precompute as the show runs it (each block drawn in strips, unflushed on a software
// rasteriser) against one full-screen draw per block. A first round compiles the sound program;
// the measured rounds then take turns on which goes first, and the growth is the median of the
// rounds' ratios, which a busy machine disturbs less than the times themselves.
void reportPrecompute() {
    constexpr int rounds = 8;
    std::vector<double> growth;
    {
        const QuietStdout quiet;
        buildProgram(soundSource, ProgramKind::Sound);
        lookUpSoundUniforms();
        renderSoundBlocks();
    }
    for (int round = 0; round < rounds; ++round) {
        double strips = 0.0;
        double oneDraw = 0.0;
        {
            const QuietStdout quiet;
            const auto drawStrips = [&] {
                gl.glUseProgram(runState.soundProgram);
                strips = secondsOf(renderSoundBlocks);
            };
            if (round % 2 == 0) drawStrips();
            oneDraw = secondsOf(renderBlocksInOneDraw);
            if (round % 2 == 1) drawStrips();
        }
        growth.push_back(strips / oneDraw - 1.0);
        std::printf("sound precompute, round %d: %d blocks in %.2f s in strips, %.2f s in one draw a block "
                    "(LP_NUM_THREADS=%s)\n",
                    round + 1, soundBlockCount(), strips, oneDraw, llvmpipeThreads().c_str());
    }
    std::sort(growth.begin(), growth.end());
    std::printf("sound precompute in strips against one draw a block: %+.1f %% (median of %d rounds)\n",
                100.0 * (growth[rounds / 2 - 1] + growth[rounds / 2]) / 2.0, rounds);
}

double frameSeconds(double time) {
    headlessSetClock(time);
    runState.currentTime = readClock();
    return secondsOf([] {
        renderFrame();
        glFinish();
    });
}

void reportFrames() {
    {
        const QuietStdout quiet;
        preparePicture();
        headlessSetClock(0.0);
        startPlayback();
    }
    std::printf("first frame, with llvmpipe compiling the picture program: %.2f s\n", frameSeconds(0.0));
    std::printf("one %d x %d frame per schedule row (LP_NUM_THREADS=%s):\n", benchWidth, benchHeight,
                llvmpipeThreads().c_str());
    const Schedule& schedule = builtInSchedule();
    for (int row = 1; row <= schedule.count(); ++row)
        std::printf("  row %2d at %6.1f s: %8.1f ms\n", row, schedule.middle(row), 1000.0 * frameSeconds(schedule.middle(row)));
    std::fflush(stdout);
}

// The next tick's elapsed time, starting over once the buffer has played.
double nextTick(double elapsed) {
    const double bufferSeconds = static_cast<double>(runState.sampleFrameCount) / settings.sampleRate;
    return elapsed + tickSeconds > bufferSeconds ? 0.0 : elapsed + tickSeconds;
}

// The host's work per tick besides the draw: the level meter over the sample buffer and the six
// picture inputs.
void hostFrameWork(benchmark::State& state) {
    double elapsed = 0.0;
    for (auto _ : state) {
        measureLevel(elapsed);
        setPictureUniforms(elapsed);
        benchmark::DoNotOptimize(runState.levelHistory[0]);
        elapsed = nextTick(elapsed);
    }
}
BENCHMARK(hostFrameWork);

void levelMeter(benchmark::State& state) {
    double elapsed = 0.0;
    for (auto _ : state) {
        measureLevel(elapsed);
        benchmark::DoNotOptimize(runState.levelHistory[0]);
        elapsed = nextTick(elapsed);
    }
}
BENCHMARK(levelMeter);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    openWindow();
    reportPrecompute();
    reportFrames();
    benchmark::AddCustomContext("LP_NUM_THREADS", llvmpipeThreads());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

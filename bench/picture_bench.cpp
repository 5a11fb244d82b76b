// One 1920 x 1080 frame of the whole picture program in its two plane scenes, the spiral and the
// logo outro, and after the end (the post pass over black) as the floor of every frame; a constant
// colour program gives the harness's own cost of a frame (target, draw, float read-back).
// Set LP_NUM_THREADS to choose llvmpipe's threads; set DRIFT_REVIEW_DIR to keep the frames as PNG.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "glsl_harness.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr float benchScale = 0.45f;

struct Shot {
    const char* name;
    float time;
};

constexpr Shot shots[] = {{"spiral", 8.0f}, {"outro", 118.0f}, {"end", 130.0f}};

void keepForReview(const harness::Image& image, const Shot& shot) {
    const char* dir = std::getenv("DRIFT_REVIEW_DIR");
    if (dir == nullptr) return;
    harness::writePng(image, std::string(dir) + "/" + shot.name + "-" + std::to_string(static_cast<int>(shot.time)) + ".png");
}

// llvmpipe builds its whole-tile variant of a program at the first draw that has whole tiles.
void warmUp(unsigned program, float time) { harness::renderFrame(program, 256, 256, {time, benchScale, 0.0f}); }

void frame(benchmark::State& state, Shot shot) {
    const unsigned program = harness::pictureProgram();
    warmUp(program, shot.time);
    harness::Image image;
    for (auto _ : state) image = harness::renderFrame(program, frameWidth, frameHeight, {shot.time, benchScale, 0.0f});
    keepForReview(image, shot);
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "all"));
}

void harnessFloor(benchmark::State& state) {
    const unsigned program = harness::compileText("#version 130\nvoid main() { gl_FragColor = vec4(.5); }\n");
    warmUp(program, 0.0f);
    for (auto _ : state) harness::renderFrame(program, frameWidth, frameHeight, {});
}

void registerBenchmarks() {
    benchmark::RegisterBenchmark("frame/constant", harnessFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
    for (const Shot& shot : shots)
        benchmark::RegisterBenchmark(("frame/" + std::string(shot.name) + "/" + std::to_string(static_cast<int>(shot.time))).c_str(),
                                     frame, shot)
            ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

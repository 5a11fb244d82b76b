// One 1920 x 1080 frame in the two plane scenes, the spiral and the logo outro, and after the end
// (the post pass over black), each for the whole picture program and for the frame alone with
// empty stand-ins for the cards and the ray-marched rows. llvmpipe steps through untaken branches
// with their pixels masked, so the whole program pays for every row's code in every frame; the
// frame alone shows the rows' own cost. A constant colour program gives the harness's own cost of
// a frame (target, draw, float read-back).
// Set LP_NUM_THREADS to choose llvmpipe's threads; set DRIFT_REVIEW_DIR to keep the frames as PNG.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "glsl_harness.h"
#include "lib/schedule.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr float benchScale = 0.45f;

// Each frame in the middle of the row that shows it.
struct Shot {
    const char* name;
    const char* shows;
    float time() const {
        const Schedule& schedule = builtInSchedule();
        return static_cast<float>(schedule.middle(schedule.rowShowing(shows)));
    }
};

constexpr Shot shots[] = {{"spiral", "spiral scene"}, {"outro", "logo outro"}, {"end", "black"}};

unsigned frameAlone() {
    static const unsigned program = harness::compileText(
        harness::joined(harness::filesThrough("picture", "toolkit")) + "#define textcard(uv, k)\n"
        "bool terrain(vec2 uv) { return false; }\nbool pillars(vec2 uv) { return false; }\n"
        "bool lattice(vec2 uv) { return false; }\nbool walls(vec2 uv) { return false; }\n" +
        harness::readShader("picture/frame.glsl"));
    return program;
}

void keepForReview(const harness::Image& image, const Shot& shot) {
    const char* dir = std::getenv("DRIFT_REVIEW_DIR");
    if (dir == nullptr) return;
    harness::writePng(image, std::string(dir) + "/" + shot.name + "-" + std::to_string(static_cast<int>(shot.time())) + ".png");
}

// llvmpipe builds its whole-tile variant of a program at the first draw that has whole tiles.
void warmUp(unsigned program, float time) { harness::renderFrame(program, 256, 256, {time, benchScale, 0.0f}); }

void frame(benchmark::State& state, Shot shot, bool alone) {
    const unsigned program = alone ? frameAlone() : harness::pictureProgram();
    warmUp(program, shot.time());
    harness::Image image;
    for (auto _ : state) image = harness::renderFrame(program, frameWidth, frameHeight, {shot.time(), benchScale, 0.0f});
    if (!alone) keepForReview(image, shot);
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
    for (bool alone : {false, true})
        for (const Shot& shot : shots)
            benchmark::RegisterBenchmark((std::string(alone ? "alone/" : "frame/") + shot.name + "/" +
                                          std::to_string(static_cast<int>(shot.time()))).c_str(),
                                         frame, shot, alone)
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

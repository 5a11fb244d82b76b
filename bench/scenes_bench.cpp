// One 1920 x 1080 frame of each ray-marched row, at the start, middle and end of its slot, and
// where its samples go: the primary march, the reflection marches or the normals.
// Set LP_NUM_THREADS to choose llvmpipe's threads; set DRIFT_REVIEW_DIR to keep the frames as PNG.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "glsl_harness.h"
#include "lib/schedule.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr float benchScale = 0.45f;

// Each ray-marched row's function and what its schedule row shows.
struct Row {
    const char* function;
    const char* shows;
};

const Row rows[] = {{"terrain", "terrain"}, {"pillars", "cell pillars"}, {"lattice", "sphere lattice"}, {"walls", "cell walls"}};

// A second after the row's start, its middle and a second before its end.
std::vector<float> timesIn(const Row& row) {
    const Schedule& schedule = builtInSchedule();
    const int number = schedule.rowShowing(row.shows);
    const ScheduleRow& times = schedule.row(number);
    return {static_cast<float>(times.start + 1.0), static_cast<float>(schedule.middle(number)),
            static_cast<float>(times.end - 1.0)};
}

// Two beats per second, as a steady song would count them.
float beatsAt(float time) { return static_cast<float>(static_cast<int>(2.0f * time)); }

// The program's files up to the toolkit, and the scenes on them without the font and the cards.
std::string toolkitSources() {
    return harness::joined(harness::filesThrough("picture", "toolkit"));
}

std::string sceneSources() {
    return toolkitSources() + harness::readShader("picture/scenes.glsl");
}

// The row alone, without the schedule and the post pass; a miss stays black.
unsigned rowProgram(const std::string& function) {
    static std::map<std::string, unsigned> programs;
    unsigned& program = programs[function];
    if (program == 0)
        program = harness::compileText(sceneSources() + "void main() { vec2 uv = gl_FragCoord.xy / iResolution.y - .5;"
                                       " gl_FragColor = vec4(" + function + "(uv) ? col : c.yyy, 1.); }\n");
    return program;
}

void insertAfter(std::string& text, const std::string& mark, const std::string& insert) {
    text.insert(text.find(mark) + mark.size(), insert);
}

// The row with every march counting: (primary samples, reflection samples, marches that hit).
unsigned countingProgram(const std::string& function) {
    std::string scenes = harness::readShader("picture/scenes.glsl");
    const std::size_t from = scenes.find("#define raymarch"), length = scenes.find('\n', from) - from;
    std::string march = scenes.substr(from, length);
    insertAfter(march, "s = scene(xc);", " if(marches == 0.) samples.x += 1.; else samples.y += 1.;");
    insertAfter(march, "flag = true;", " hits += 1.;");
    march.insert(march.rfind('}'), "marches += 1.; ");
    scenes.replace(from, length, "float marches = 0., hits = 0.; vec2 samples = c.yy;\n" + march);
    return harness::compileText(toolkitSources() + scenes +
                                "void main() { vec2 uv = gl_FragCoord.xy / iResolution.y - .5; bool hit = " +
                                function + "(uv); gl_FragColor = vec4(samples, hits, hit ? 1. : 0.); }\n");
}

void warmUp(unsigned program) { harness::renderFrame(program, 8, 8, {}); }

void keepForReview(const harness::Image& image, const std::string& function, float time) {
    const char* dir = std::getenv("DRIFT_REVIEW_DIR");
    if (dir == nullptr) return;
    harness::writePng(image, std::string(dir) + "/" + function + "-" + std::to_string(static_cast<int>(time)) + ".png");
}

void frame(benchmark::State& state, const std::string& function, float time) {
    const unsigned program = rowProgram(function);
    warmUp(program);
    harness::Image image;
    for (auto _ : state) image = harness::renderFrame(program, frameWidth, frameHeight, {time, benchScale, beatsAt(time)});
    keepForReview(image, function, time);
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "all"));
}

// Mean samples per pixel of each loop; a normal costs four samples per hit.
void samples(benchmark::State& state, const std::string& function, float time) {
    const unsigned program = countingProgram(function);
    warmUp(program);
    harness::Image image;
    for (auto _ : state) image = harness::renderFrame(program, frameWidth, frameHeight, {time, benchScale, beatsAt(time)});
    double primary = 0.0, reflections = 0.0, marchHits = 0.0, primaryHits = 0.0;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        primary += image.rgba[i];
        reflections += image.rgba[i + 1];
        marchHits += image.rgba[i + 2];
        primaryHits += image.rgba[i + 3];
    }
    const double pixels = static_cast<double>(frameWidth) * frameHeight;
    state.counters["primary"] = primary / pixels;
    state.counters["reflection"] = reflections / pixels;
    state.counters["normals"] = 4.0 * marchHits / pixels;
    state.counters["hit_share"] = primaryHits / pixels;
}

void registerBenchmarks() {
    for (const Row& row : rows) {
        const std::vector<float> times = timesIn(row);
        for (float time : times)
            benchmark::RegisterBenchmark(("frame/" + std::string(row.function) + "/" + std::to_string(static_cast<int>(time))).c_str(),
                                         frame, std::string(row.function), time)
                ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
        const float middle = times[1];
        benchmark::RegisterBenchmark(("samples/" + std::string(row.function) + "/" + std::to_string(static_cast<int>(middle))).c_str(),
                                     samples, std::string(row.function), middle)
            ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

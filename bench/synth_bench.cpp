// The cost of one evaluation of each of the song's instruments and of the kick, relative to one
// sinewave: the time of a 512 x 512 block (one render block of the sound program) in which every
// texel evaluates only that function, at its own sample time in 64 successive render blocks, less
// the time of the same block that evaluates nothing but those times. Every evaluation plays a
// sounding note, with the note lengths the song gives that instrument. Set LP_NUM_THREADS to choose
// llvmpipe's threads.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "glsl_harness.h"

namespace {

constexpr int blockSize = 512;
// Evaluations per texel, so that the function's cost stands well above the draw and the read-back.
constexpr int evaluationsPerTexel = 64;
// A block well into the song's first pass, where every voice of the mix is playing.
constexpr const char* blockOffset = "41.61";

struct Subject {
    const char* name;
    const char* expression;
};

// h is the beat in the loop; each note starts on the grid of its track and lasts as the song's notes
// do. With a literal id the compiler keeps only that instrument. With an id it cannot fold (known()
// scales by iVolume, which is 1), a rasteriser without a GPU runs every instrument of the bank under
// a mask, so those rows show what a call with an id from a table costs.
const std::vector<Subject> subjects = {
    {"time only", "t"},
    {"sinewave", "sinewave(440. * t)"},
    {"instrument 4", "instrument(t, h, floor(4. * h) / 4., floor(4. * h) / 4. + 1.125, 56, 4)"},
    {"instrument 3", "instrument(t, h, floor(h), floor(h) + 1.875, 43, 3)"},
    {"instrument 20", "instrument(t, h, floor(2. * h) / 2., floor(2. * h) / 2. + .5, 12, 20)"},
    {"instrument 82", "instrument(t, h, floor(4. * h) / 4., floor(4. * h) / 4. + .25, 24, 82)"},
    {"drumkick", "drumkick(h * secperbeat, floor(h) * secperbeat, 80)"},
    {"instrument 4, id from a table", "instrument(t, h, floor(4. * h) / 4., floor(4. * h) / 4. + 1.125, 56, known(4))"},
    {"instrument 3, id from a table", "instrument(t, h, floor(h), floor(h) + 1.875, 43, known(3))"},
};

std::string voices() {
    return harness::joined(harness::filesThrough("sound", "drums"));
}

unsigned programFor(const Subject& subject) {
    static std::map<std::string, unsigned> programs;
    unsigned& program = programs[subject.name];
    if (program == 0) {
        program = harness::compileText(
            voices() + "int known(int n)\n{\n    return int(iVolume * float(n));\n}\n"
            "void main()\n{\n    float sum = 0.;\n"
            "    for (int k = 0; k < " + std::to_string(evaluationsPerTexel) + "; k++) {\n"
            "        float t = " + blockOffset + " + float(k) * 262144. / 44100. + (gl_FragCoord.x - .5 + (gl_FragCoord.y - .5) * 512.) / 44100.;\n"
            "        float h = mod(beatspersec * t, 72.);\n"
            "        sum += " + subject.expression + ";\n    }\n"
            "    gl_FragColor = vec4(sum);\n}\n");
        harness::setUniform(program, "iVolume", 1.0f);
        harness::renderFrame(program, 8, 8, {});
    }
    return program;
}

double blockSeconds(unsigned program) {
    const auto start = std::chrono::steady_clock::now();
    harness::renderFrame(program, blockSize, blockSize, {});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Mean block times of the subjects measured so far; the first two are the reference points of
// the others, so they run first.
std::map<std::string, double> meanSeconds;

void block(benchmark::State& state, const Subject& subject) {
    const unsigned program = programFor(subject);
    for (int k = 0; k < 3; ++k) blockSeconds(program);
    double total = 0.0;
    for (auto _ : state) {
        const double seconds = blockSeconds(program);
        total += seconds;
        state.SetIterationTime(seconds);
    }
    const double mean = meanSeconds[subject.name] = total / state.iterations();
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "all"));
    if (meanSeconds.count(subjects[0].name) == 0 || meanSeconds.count(subjects[1].name) == 0) return;
    const double empty = meanSeconds[subjects[0].name], sine = meanSeconds[subjects[1].name];
    const double net = mean - empty;
    state.counters["net_ms"] = 1e3 * net;
    state.counters["ns_per_eval"] = 1e9 * net / (double(blockSize) * blockSize * evaluationsPerTexel);
    state.counters["vs_sinewave"] = net / (sine - empty);
}

void registerBenchmarks() {
    for (const Subject& subject : subjects)
        benchmark::RegisterBenchmark(("block/" + std::string(subject.name)).c_str(), block, subject)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
}

}  // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

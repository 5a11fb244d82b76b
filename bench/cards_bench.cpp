// One 1920 x 1080 frame of the whole picture program at full strength of text card 8, the
// longest line, as the show draws it, and as it would be drawn measuring every glyph at every
// pixel of the band (the cull that leaves far glyphs unmeasured taken out), with every glyph
// found by scanning the table as well. Set LP_NUM_THREADS to choose llvmpipe's threads.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "glsl_harness.h"
#include "lib/schedule.h"
#include "resources.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

std::string replaced(std::string text, const std::string& part, const std::string& replacement) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + replacement.size()))
        text.replace(at, part.size(), replacement);
    return text;
}

const std::string everyGlyph = replaced(pictureSource, "if(glyphnear(bound, code))", "");
const std::string everyGlyphByScan = replaced(everyGlyph, "float r = findglyph(ascii);", "float r = findglyphscan(ascii);");

// Text card 8 at full strength, in the middle of its row.
float cardEightPeak() {
    const Schedule& schedule = builtInSchedule();
    return static_cast<float>(schedule.middle(schedule.rowShowing("text card 8")));
}

void cardEight(benchmark::State& state, const std::string* text) {
    const unsigned program = text ? harness::compileText(*text) : harness::pictureProgram();
    // llvmpipe builds its whole-tile variant of a program at the first draw that has whole tiles.
    harness::renderFrame(program, 256, 256, {cardEightPeak(), 0.0f, 0.0f});
    for (auto _ : state) harness::renderFrame(program, frameWidth, frameHeight, {cardEightPeak(), 0.0f, 0.0f});
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "all"));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("card8/shown", cardEight, nullptr)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
    benchmark::RegisterBenchmark("card8/every-glyph", cardEight, &everyGlyph)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark("card8/every-glyph-table-scan", cardEight, &everyGlyphByScan)
        ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

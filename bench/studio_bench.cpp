// drift-studio's figures under a virtual X server: the drawing time of its frames at 960 × 540 in
// the terrain row beside drift-capture's time per frame there, and how long after a save the new
// picture is on screen (median of 10) and the new music plays (median of 3). Prints, asserts
// nothing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "lib/schedule.h"
#include "program_runs.h"
#include "studio_runs.h"

namespace {

using namespace studio_runs;

constexpr const char* size = "960x540";
constexpr int pictureSaves = 10;
constexpr int soundSaves = 3;
constexpr int captureFrames = 20;
const std::string capture = std::string(DRIFT_BINARY_DIR) + "/drift-capture";

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Every number that follows `before` in the text, in order.
std::vector<double> numbersAfter(const std::string& text, const std::string& before) {
    std::vector<double> numbers;
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1))
        numbers.push_back(std::strtod(text.c_str() + at + before.size(), nullptr));
    return numbers;
}

std::vector<double> framesInRow(const std::string& out, double from, double to) {
    static const std::regex line(R"((\d+\.\d+) s \| row .*\| frame (\d+\.\d+) ms)");
    std::vector<double> drawing;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        const double time = std::stod((*it)[1].str());
        if (time >= from && time < to) drawing.push_back(std::stod((*it)[2].str()));
    }
    return drawing;
}

// The terrain's row, where both tools are timed.
int terrainRow() {
    return builtInSchedule().rowShowing("terrain");
}

const ScheduleRow& terrain() {
    return builtInSchedule().row(terrainRow());
}

double captureSeconds(const fs::path& folder, int frames) {
    std::string times;
    for (int i = 0; i < frames; ++i) times.append(i ? "," : "").append(std::to_string(terrain().start + 2.0 + 0.5 * i));
    const auto start = std::chrono::steady_clock::now();
    runProgram({capture, "--quiet", "--size", size, "--at", times, "--frames", (folder / "frames").string()}, folder);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    if (display().name.empty()) {
        std::puts("studio_bench: needs Xvfb and xdotool");
        return 0;
    }
    const fs::path folder = freshDirectory("studio_bench");
    const ScratchShaders shaders(folder);
    const std::string frame = shaders.read("picture/frame.glsl");
    const std::string tinted = replaced(frame, "vec3(0., .05, .1)", "vec3(.6, .05, .1)");
    const std::string entry = shaders.read("sound/entry.glsl");
    const std::string silenced = replaced(entry, "float s = tanh(song(t));", "float s = t > 125. ? 0. : tanh(song(t));");

    const std::string start = std::to_string(terrain().start + 1.0);
    StudioRun run({"--shaders", shaders.root.string(), "--at", start, "--size", size}, "dummy", folder);
    if (run.window.empty()) {
        std::printf("studio_bench: the studio did not start: %s\n", run.err().c_str());
        return 1;
    }
    waitUntil([&] { return run.time() >= terrain().start + 11.0; }, keyLimit);
    const std::vector<double> drawing = framesInRow(run.out(), terrain().start + 1.5, terrain().end);

    for (int save = 0; save < pictureSaves; ++save) {
        shaders.writeInPlace("picture/frame.glsl", save % 2 == 0 ? tinted : frame);
        run.printed("picture: on screen", static_cast<std::size_t>(save + 1));
        std::this_thread::sleep_for(300ms);
    }
    for (int save = 0; save < soundSaves; ++save) {
        shaders.writeInPlace("sound/entry.glsl", save % 2 == 0 ? silenced : entry);
        run.printed("sound: the saved music plays", static_cast<std::size_t>(save + 1));
        std::this_thread::sleep_for(300ms);
    }
    const std::vector<double> pictures = numbersAfter(run.out(), "picture: on screen ");
    const std::vector<double> sounds = numbersAfter(run.out(), "sound: the saved music plays ");
    run.end();

    const double perCaptureFrame =
        (captureSeconds(folder, captureFrames + 1) - captureSeconds(folder, 1)) / captureFrames * 1000.0;
    std::printf("drift-studio %s, row %d (terrain), playing: drawing time of a frame, median %.1f ms of %zu frames\n",
                size, terrainRow(), median(drawing), drawing.size());
    std::printf("drift-capture %s, row %d (terrain): %.1f ms a frame (%d frames less 1, read back and PNG included)\n",
                size, terrainRow(), perCaptureFrame, captureFrames + 1);
    std::printf("picture file saved -> new picture on screen: median %.3f s of %zu saves\n", median(pictures),
                pictures.size());
    std::printf("sound file saved -> new music playing: median %.3f s of %zu saves\n", median(sounds), sounds.size());
    return 0;
}

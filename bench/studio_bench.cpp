// drift-studio's figures under a virtual X server, at 960 × 540: the drawing time of its frames and
// of its controls (shown, and hidden with Tab) in the terrain row beside the load average and
// drift-capture's time per frame there; how long after a save the new picture is on screen
// (median of 10); and how long after a sound save the device plays the new music at the playhead
// (median of 5) while the terrain plays and while a text card plays, each row looped. Prints,
// asserts nothing.
// Usage: studio_bench [STUDIO] (default: this build's drift-studio; another commit's to compare)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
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
constexpr int soundSaves = 5;
constexpr int captureFrames = 20;
constexpr auto settle = 300ms;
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

// The drawing times the studio's once-a-second lines give for a frame ("frame") and for its
// controls ("controls"), in the lines numbered fromLine to toLine (not included).
std::vector<double> figuresInLines(const std::string& out, std::size_t fromLine, std::size_t toLine,
                                   const std::string& name) {
    const std::regex figure(" " + name + R"( (\d+\.\d+) ms)");
    std::vector<double> values;
    std::size_t line = 0;
    for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1, ++line) {
        const std::string text = out.substr(at, out.find('\n', at) - at);
        std::smatch match;
        if (line >= fromLine && line < toLine && text.find(" s | row ") != std::string::npos &&
            std::regex_search(text, match, figure))
            values.push_back(std::stod(match[1].str()));
        if (out.find('\n', at) == std::string::npos) break;
    }
    return values;
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string loadAverage() {
    std::string one, five, fifteen;
    std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double captureSeconds(const fs::path& folder, double from, int frames) {
    std::string times;
    for (int i = 0; i < frames; ++i) times.append(i ? "," : "").append(std::to_string(from + 0.5 * i));
    const auto start = std::chrono::steady_clock::now();
    runProgram({capture, "--quiet", "--size", size, "--at", times, "--frames", (folder / "frames").string()}, folder);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sound saves that each change every block: the song scaled, by turns, by two factors.
std::vector<double> soundSavesInRow(const std::string& studio, const fs::path& folder, int row) {
    fs::create_directories(folder);
    const ScratchShaders shaders(folder);
    const std::string entry = shaders.read("sound/entry.glsl");
    StudioRun run({"--shaders", shaders.root.string(), "--row", std::to_string(row), "--size", size}, "dummy", folder,
                  {}, studio);
    if (run.window.empty()) return {};
    run.keys("l");
    for (int save = 0; save < soundSaves; ++save) {
        const char* factor = save % 2 == 0 ? "0.9" : "0.8";
        shaders.writeInPlace("sound/entry.glsl", replaced(entry, "tanh(song(t))", std::string("tanh(") + factor +
                                                                                      " * song(t))"));
        run.printed("sound: reloaded", static_cast<std::size_t>(save + 1));
        std::this_thread::sleep_for(settle);
    }
    const std::vector<double> heard = numbersAfter(run.out(), "sound: the saved music plays ");
    run.end();
    return heard;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string studio = argc > 1 ? argv[1] : studio_runs::studio;
    if (display().name.empty()) {
        std::puts("studio_bench: needs Xvfb and xdotool");
        return 0;
    }
    const Schedule& schedule = builtInSchedule();
    const int terrain = schedule.rowShowing("terrain");
    const int card = schedule.rowShowing("text card 4");
    const fs::path folder = freshDirectory("studio_bench");
    const ScratchShaders shaders(folder);
    const std::string frame = shaders.read("picture/frame.glsl");
    const std::string tinted = replaced(frame, "vec3(0., .05, .1)", "vec3(.6, .05, .1)");

    StudioRun run({"--shaders", shaders.root.string(), "--row", std::to_string(terrain), "--size", size}, "dummy",
                  folder, {}, studio);
    if (run.window.empty()) {
        std::printf("studio_bench: the studio did not start: %s\n", run.err().c_str());
        return 1;
    }
    run.keys("l");
    waitUntil([&] { return lineCount(run.out()) >= 12; }, keyLimit);
    const std::string shownLoad = loadAverage();
    const std::size_t hiddenFrom = lineCount(run.out());
    run.keys("Tab");
    waitUntil([&] { return lineCount(run.out()) >= hiddenFrom + 10; }, keyLimit);
    const std::string hiddenLoad = loadAverage();
    const std::string lines = run.out();
    const std::vector<double> shownFrames = figuresInLines(lines, 2, hiddenFrom, "frame");
    const std::vector<double> controls = figuresInLines(lines, 2, hiddenFrom, "controls");
    const std::vector<double> hiddenFrames = figuresInLines(lines, hiddenFrom + 1, lineCount(lines), "frame");

    for (int save = 0; save < pictureSaves; ++save) {
        shaders.writeInPlace("picture/frame.glsl", save % 2 == 0 ? tinted : frame);
        run.printed("picture: on screen", static_cast<std::size_t>(save + 1));
        std::this_thread::sleep_for(settle);
    }
    const std::vector<double> pictures = numbersAfter(run.out(), "picture: on screen ");
    run.end();

    const std::vector<double> terrainSounds = soundSavesInRow(studio, folder / "terrain", terrain);
    const std::vector<double> cardSounds = soundSavesInRow(studio, folder / "card", card);
    const double terrainMiddle = schedule.middle(terrain);
    const double perCaptureFrame = (captureSeconds(folder, terrainMiddle, captureFrames + 1) -
                                    captureSeconds(folder, terrainMiddle, 1)) /
                                   captureFrames * 1000.0;

    std::printf("drift-studio %s (%s)\n", size, studio.c_str());
    std::printf("row %d (terrain), playing: picture %.1f ms a frame, median of %zu seconds' lines\n", terrain,
                median(shownFrames), shownFrames.size());
    std::printf("  controls shown: %.2f ms a frame for the controls (median of %zu), load average %s\n",
                median(controls), controls.size(), shownLoad.c_str());
    std::printf("  controls hidden: picture %.1f ms a frame (median of %zu), load average %s\n", median(hiddenFrames),
                hiddenFrames.size(), hiddenLoad.c_str());
    std::printf("drift-capture %s, row %d (terrain): %.1f ms a frame (%d frames less 1, read back and PNG included)\n",
                size, terrain, perCaptureFrame, captureFrames + 1);
    std::printf("picture file saved -> new picture on screen: median %.3f s of %zu saves\n", median(pictures),
                pictures.size());
    std::printf("sound file saved -> new music at the playhead, row %d (terrain): median %.3f s of %zu saves\n",
                terrain, median(terrainSounds), terrainSounds.size());
    std::printf("sound file saved -> new music at the playhead, row %d (text card 4): median %.3f s of %zu saves\n",
                card, median(cardSounds), cardSounds.size());
    return 0;
}

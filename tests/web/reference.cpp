// The native side of the browser tests, on the headless platform:
//   reference level FILE.wav T...       iScale and iNBeats of the frame at each time T in turn, fed
//                                       with the sound of FILE.wav (as drift-capture wrote it)
//   reference instruments-only OUT B... the instruments-only mix of blocks B as raw frames
//   reference timing WxH T...           seconds of the sound precompute, then of a frame at each T
//   reference schedule                  the picture program's rows, one a line: start, end, what it shows

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core.h"
#include "headless.h"
#include "lib/schedule.h"
#include "offscreen/show_session.h"
#include "records.h"
#include "resources.h"

namespace {

constexpr std::size_t waveHeaderBytes = 44;
constexpr const char* onlyInstruments = "#define DEBUG_ONLY_MELO true\n";

std::vector<double> timesFrom(int argc, char** argv, int first) {
    std::vector<double> times;
    for (int i = first; i < argc; ++i) times.push_back(std::strtod(argv[i], nullptr));
    return times;
}

int printLevels(const char* wavePath, const std::vector<double>& times) {
    std::ifstream file(wavePath, std::ios::binary);
    static std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    if (bytes.size() <= waveHeaderBytes) return 1;
    runState.sampleBuffer = bytes.data() + waveHeaderBytes;
    runState.sampleFrameCount = static_cast<std::int32_t>((bytes.size() - waveHeaderBytes) / 4);
    LiveTicks ticks;
    for (const double time : times) {
        ticks.prepareFrame(time);
        measureLevel(time);
        std::printf("%.17g %.17g\n", static_cast<double>(levelScale()), static_cast<double>(runState.beatCounter));
    }
    return 0;
}

int writeInstrumentsOnly(const char* path, int argc, char** argv, int first) {
    settings.renderWidth = settings.renderHeight = 16;
    openShowContext(nullptr);
    std::string source = soundSource;
    source.insert(source.find('\n') + 1, onlyInstruments);
    buildProgram(source.c_str(), ProgramKind::Sound);
    lookUpSoundUniforms();
    beginSoundBlocks();
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return 1;
    for (int i = first; i < argc; ++i) {
        const int block = std::atoi(argv[i]);
        renderSoundBlock(block);
        std::fwrite(runState.sampleBuffer + static_cast<std::size_t>(block) * settings.blockSize * 4, 4,
                    static_cast<std::size_t>(settings.blockSize), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int printTimings(const char* size, const std::vector<double>& times) {
    if (std::sscanf(size, "%dx%d", &settings.renderWidth, &settings.renderHeight) != 2) return 1;
    openShowContext(nullptr);
    const auto precomputeStart = std::chrono::steady_clock::now();
    precomputeSound();
    std::printf("precompute %.3f\n", secondsSince(precomputeStart));
    preparePicture();
    headlessSetClock(0.0);
    startPlayback();
    LiveTicks ticks;
    for (const double time : times) {
        const auto frameStart = std::chrono::steady_clock::now();
        captureFrame(ticks, time);
        std::printf("frame %g %.3f\n", time, secondsSince(frameStart));
    }
    return 0;
}

int printSchedule() {
    for (const ScheduleRow& row : builtInSchedule().rows) std::printf("%.17g %.17g %s\n", row.start, row.end, row.shows.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "schedule") return printSchedule();
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "level") return printLevels(argv[2], timesFrom(argc, argv, 3));
    if (mode == "instruments-only") return writeInstrumentsOnly(argv[2], argc, argv, 3);
    if (mode == "timing") return printTimings(argv[2], timesFrom(argc, argv, 3));
    std::fprintf(stderr, "usage: reference level FILE.wav T... | instruments-only OUT B... | timing WxH T... | schedule\n");
    return 2;
}

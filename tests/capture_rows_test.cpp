// drift-capture's speed-ups that must change no byte: the picture program specialised per
// schedule row against the show's own program, the frame writer's order, and captured ranges
// written by the writer against frames drawn and written one by one with the show's program.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/outputs.h"
#include "core.h"
#include "glsl_harness.h"
#include "headless.h"
#include "lib/schedule.h"
#include "media/frame_files.h"
#include "media/frame_writer.h"
#include "offscreen/row_programs.h"
#include "offscreen/show_session.h"
#include "records.h"
#include "resources.h"

namespace {

namespace fs = std::filesystem;

constexpr int frameWidth = 64;
constexpr int frameHeight = 36;

struct Inputs {
    float scale;
    float beats;
};
constexpr Inputs levels[] = {{0.0f, 0.0f}, {0.45f, 7.0f}, {0.9f, 31.0f}};

// The first instant of the row, its middle and the last 32-bit float before its end.
std::vector<float> timesInRow(int row) {
    const ScheduleRow& times = builtInSchedule().row(row);
    return {static_cast<float>(times.start), static_cast<float>(builtInSchedule().middle(row)),
            std::nextafter(static_cast<float>(times.end), 0.0f)};
}

bool sameFloats(const harness::Image& a, const harness::Image& b) {
    return a.rgba.size() == b.rgba.size() && std::memcmp(a.rgba.data(), b.rgba.data(), a.rgba.size() * sizeof(float)) == 0;
}

// A row's copy draws its own row whatever the time: in the terrain's middle the walls' copy draws
// the walls, and only the terrain's own copy gives the show's frame. Should the define lose its
// name on one side, every copy would draw the show's frame and this would fail.
TEST(RowPrograms, ACopyDrawsItsOwnRowWhateverTheTime) {
    const Schedule& schedule = builtInSchedule();
    const int terrain = schedule.rowShowing("terrain");
    const int walls = schedule.rowShowing("cell walls");
    ASSERT_GT(terrain, 0);
    ASSERT_GT(walls, 0);
    const harness::FrameInputs inputs{static_cast<float>(schedule.middle(terrain)), 0.45f, 7.0f};
    const harness::Image show = harness::renderFrame(harness::pictureProgram(), frameWidth, frameHeight, inputs);
    const unsigned wallsCopy = harness::compileText(rowProgramSource(pictureSource, walls));
    const unsigned terrainCopy = harness::compileText(rowProgramSource(pictureSource, terrain));
    ASSERT_NE(wallsCopy, 0u);
    ASSERT_NE(terrainCopy, 0u);
    EXPECT_FALSE(sameFloats(harness::renderFrame(wallsCopy, frameWidth, frameHeight, inputs), show));
    EXPECT_TRUE(sameFloats(harness::renderFrame(terrainCopy, frameWidth, frameHeight, inputs), show));
}

TEST(RowPrograms, TheDefineFollowsTheVersionLineAndNothingElseChanges) {
    const std::string show = pictureSource;
    const std::string copy = rowProgramSource(pictureSource, 12);
    const std::size_t lineEnd = show.find('\n') + 1;
    EXPECT_EQ(show.substr(0, lineEnd), "#version 130\n");
    EXPECT_EQ(copy, show.substr(0, lineEnd) + "#define FIXED_ROW 12\n" + show.substr(lineEnd));
}

// Float targets show any difference that 8-bit colour would round away.
TEST(RowPrograms, EveryRowsCopyDrawsTheShowsFramesBitForBit) {
    const unsigned show = harness::pictureProgram();
    ASSERT_NE(show, 0u);
    for (int row = 1; row <= builtInSchedule().count(); ++row) {
        const unsigned copy = harness::compileText(rowProgramSource(pictureSource, row));
        ASSERT_NE(copy, 0u) << "row " << row;
        for (const float time : timesInRow(row)) {
            for (const Inputs& level : levels) {
                const harness::FrameInputs inputs{time, level.scale, level.beats};
                const harness::Image expected = harness::renderFrame(show, frameWidth, frameHeight, inputs);
                const harness::Image got = harness::renderFrame(copy, frameWidth, frameHeight, inputs);
                EXPECT_TRUE(sameFloats(got, expected))
                    << "row " << row << " at " << time << " s, level " << level.scale << ", beat " << level.beats;
            }
        }
    }
}

// A read-back whose every byte is the frame's number; every fourth frame is large, so that it
// takes longer to encode than the ones after it.
ReadBack numberedFrame(long index) {
    const int side = index % 4 == 0 ? 700 : 3;
    return {side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, static_cast<std::uint8_t>(index))};
}

struct Delivered {
    std::mutex lock;
    std::vector<long> indices;
    std::vector<int> firstBytes;
    bool pngs = true;
};

FrameWriter::Deliver recordInto(Delivered& delivered, long failAt) {
    return [&delivered, failAt](const EncodedFrame& frame) -> std::string {
        const std::lock_guard<std::mutex> guard(delivered.lock);
        delivered.indices.push_back(frame.index);
        delivered.firstBytes.push_back(frame.picture.rgb.at(0));
        delivered.pngs = delivered.pngs && frame.png.size() > 8 && frame.png[1] == 'P';
        return frame.index == failAt ? "frame " + std::to_string(frame.index) + " failed" : "";
    };
}

TEST(FrameWriter, DeliversEveryFrameInCaptureOrderWhateverItsEncodingTakes) {
    constexpr long frames = 40;
    Delivered delivered;
    FrameWriter writer(700, 700, true, recordInto(delivered, -1));
    for (long index = 0; index < frames; ++index) ASSERT_TRUE(writer.add(numberedFrame(index)));
    EXPECT_EQ(writer.finish(), "");
    ASSERT_EQ(delivered.indices.size(), static_cast<std::size_t>(frames));
    for (long index = 0; index < frames; ++index) {
        EXPECT_EQ(delivered.indices[index], index);
        EXPECT_EQ(delivered.firstBytes[index], index) << "frame " << index << " carries its own picture";
    }
    EXPECT_TRUE(delivered.pngs) << "each frame comes with its PNG";
}

TEST(FrameWriter, AFailedDeliveryIsTheLastAndIsReported) {
    constexpr long failAt = 5;
    Delivered delivered;
    FrameWriter writer(700, 700, false, recordInto(delivered, failAt));
    long added = 0;
    while (added < 1000 && writer.add(numberedFrame(added))) ++added;
    EXPECT_LT(added, 1000) << "drawing is told to stop";
    EXPECT_EQ(writer.finish(), "frame 5 failed");
    EXPECT_EQ(delivered.indices, (std::vector<long>{0, 1, 2, 3, 4, 5}));
}

TEST(FrameWriter, FramesInFlightFitTheirMemory) {
    EXPECT_EQ(FrameWriter::framesInFlight(1920, 1080), FrameWriter::mostFramesInFlight);
    EXPECT_EQ(FrameWriter::framesInFlight(16384, 16384), 1u);
    const std::size_t at4k = FrameWriter::framesInFlight(3840, 2160);
    EXPECT_LE(at4k * 3840 * 2160 * 10, FrameWriter::bytesInFlight);
}

std::string readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One frame a second over the whole show: every row boundary, each frame exactly at one.
TEST(CaptureRange, GivesTheSamePngsAsTheShowsProgramFrameByFrame) {
    const fs::path dir = fs::path(testing::TempDir()) / ("drift_capture_rows_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "expected");
    const std::string command = std::string(DRIFT_BINARY_DIR) + "/drift-capture --frames '" + (dir / "got").string() +
                                "' --device surfaceless --from 0 --to 180 --fps 1 --size " + std::to_string(frameWidth) + "x" +
                                std::to_string(frameHeight) + " --audio-length 0 --quiet > /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    harness::openContext();
    settings.renderWidth = frameWidth;
    settings.renderHeight = frameHeight;
    settings.audioLength = 0.0;
    precomputeSound();
    preparePicture();
    headlessSetClock(0.0);
    startPlayback();
    LiveTicks ticks;
    for (long second = 0; second < 180; ++second) {
        const std::string name = frameFileName((dir / "expected").string(), second);
        ASSERT_EQ(writePicturePng(name, captureFrame(ticks, static_cast<double>(second))), "");
        EXPECT_EQ(readBytes(frameFileName((dir / "got").string(), second)), readBytes(name)) << "frame at " << second << " s";
    }
    fs::remove_all(dir);
}

}  // namespace

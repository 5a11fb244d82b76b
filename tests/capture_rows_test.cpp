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
#include "media/frame_files.h"
#include "media/frame_writer.h"
#include "offscreen/row_programs.h"
#include "lib/schedule_rows.h"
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
    const double start = row == 1 ? 0.0 : scheduleRowEnds[static_cast<std::size_t>(row - 2)];
    const double end = scheduleRowEnds[static_cast<std::size_t>(row - 1)];
    return {static_cast<float>(start), static_cast<float>((start + end) / 2.0),
            std::nextafter(static_cast<float>(end), 0.0f)};
}

TEST(RowPrograms, TheRowOfEachTimeIsTheOneThePictureProgramShows) {
    EXPECT_EQ(scheduleRowAt(0.0), 1);
    EXPECT_EQ(scheduleRowAt(std::nextafter(6.0f, 0.0f)), 1);
    EXPECT_EQ(scheduleRowAt(6.0), 2);
    EXPECT_EQ(scheduleRowAt(49.99), 5);
    EXPECT_EQ(scheduleRowAt(127.9), 16);
    EXPECT_EQ(scheduleRowAt(128.0), 17);
    EXPECT_EQ(scheduleRowAt(180.0), 17);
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
    for (int row = 1; row <= static_cast<int>(scheduleRowEnds.size()); ++row) {
        const unsigned copy = harness::compileText(rowProgramSource(pictureSource, row));
        ASSERT_NE(copy, 0u) << "row " << row;
        for (const float time : timesInRow(row)) {
            for (const Inputs& level : levels) {
                const harness::FrameInputs inputs{time, level.scale, level.beats};
                const harness::Image expected = harness::renderFrame(show, frameWidth, frameHeight, inputs);
                const harness::Image got = harness::renderFrame(copy, frameWidth, frameHeight, inputs);
                ASSERT_EQ(got.rgba.size(), expected.rgba.size());
                EXPECT_EQ(std::memcmp(got.rgba.data(), expected.rgba.data(), got.rgba.size() * sizeof(float)), 0)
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

/*
 * Gives the words of an ffmpeg command line whose soundtrack is a stretch of a longer WAV file,
 * from a start time and for a duration.
 */
#include "mp4_command.h"

#include <cstdio>
#include <filesystem>

#include "core.h"

namespace {

std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

}  // namespace

// After "file:" ffmpeg takes the rest as a file name, even with a colon in it.
std::string ffmpegFile(const std::string& path) {
    return "file:" + std::filesystem::absolute(path).string();
}

std::vector<std::string> encoderStart() {
    return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
}

std::vector<std::string> soundtrackInput(const std::string& wave, double from) {
    // Before -i, -ss seeks in this input alone.
    return {"-ss", decimal(from), "-i", ffmpegFile(wave)};
}

std::vector<std::string> soundtrackEncoding(double duration) {
    // apad adds silence without end after the sound, so -t is what ends it.
    return {"-map", "1:a:0", "-c:a", "aac", "-b:a", "192k", "-af", "apad", "-t", decimal(duration)};
}

std::vector<std::string> mp4Output(const std::string& path) {
    return {"-movflags", "+faststart", "-f", "mp4", ffmpegFile(path)};
}

bool writeVideoSoundtrack(const std::string& path) {
    return writeWaveFile(path.c_str());
}

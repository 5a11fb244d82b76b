/*
 * Gives the words of an ffmpeg command line in groups, which a caller joins in the order ffmpeg
 * needs: start, inputs, encodings, output. The soundtrack's map reads input 1, so the pictures
 * must be given before it as input 0.
 */
#include "media/mp4_command.h"

#include <cstdio>
#include <filesystem>

#include "media/frame_files.h"

namespace {

// Fixed notation with six decimals, so 2.5 becomes "2.500000" and a tiny value never turns into an
// exponent.
std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

}  // namespace

std::string ffmpegFile(const std::string& path) {
    return std::filesystem::absolute(path).string();
}

std::vector<std::string> encoderStart() {
    return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
}

std::vector<std::string> soundtrackInput(const std::string& wave) {
    return {"-i", ffmpegFile(wave)};
}

// -t ends the output at the duration.
std::vector<std::string> soundtrackEncoding(double duration) {
    return {"-map", "1:a:0", "-c:a", "aac", "-b:a", "192k", "-ar", "44100", "-ac", "2", "-t", decimal(duration)};
}

std::vector<std::string> videoEncoding() {
    return {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", writtenPixelFormat};
}

std::vector<std::string> mp4Output(const std::string& path) {
    return {"-movflags", "+faststart", "-f", "mp4", ffmpegFile(path)};
}

std::string writeVideoSoundtrack(const std::string& path, double from, long frameCount, int fps) {
    return writeScratchWave(path, SoundtrackWords::Centred, soundUnderFrames(from, frameCount, fps));
}

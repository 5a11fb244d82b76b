// The parts of ffmpeg's command line that the tool's MP4s share: the recorded video and the joined
// segments carry the same soundtrack, encoded the same way.
#pragma once

#include <string>
#include <vector>

// The video stream of every MP4 that the tool writes, as ffprobe names it: H.264 in yuv420p.
constexpr const char* writtenCodec = "h264";
constexpr const char* writtenPixelFormat = "yuv420p";

// The words of an ffmpeg command line that every MP4 of the tool shares.
std::vector<std::string> encoderStart();
// A path as ffmpeg is given it: absolute, so that no name reads as a protocol ("a:b.mp4") or an
// option.
std::string ffmpegFile(const std::string& path);
// The soundtrack as the second input, and its encoding at 44.1 kHz stereo for `duration` seconds.
std::vector<std::string> soundtrackInput(const std::string& wave);
std::vector<std::string> soundtrackEncoding(double duration);
// The pictures encoded with libx264 into the written codec and pixel format.
std::vector<std::string> videoEncoding();
std::vector<std::string> mp4Output(const std::string& path);
// The soundtrack an MP4 carries, as a WAV file: the centred samples under `frameCount` frames at
// `fps` from `from` seconds. Returns the reason it failed, or empty.
std::string writeVideoSoundtrack(const std::string& path, double from, long frameCount, int fps);

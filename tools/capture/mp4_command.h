// The parts of ffmpeg's command line that the tool's MP4s share: the recorded video and the joined
// segments carry the same soundtrack, encoded the same way.
#pragma once

#include <string>
#include <vector>

// The words of an ffmpeg command line that every MP4 of the tool shares.
std::vector<std::string> encoderStart();
// A path as ffmpeg's file protocol, so that no name reads as another protocol or an option.
std::string ffmpegFile(const std::string& path);
// The soundtrack as the second input, from `from` seconds of the show, and its encoding for
// `duration` seconds.
std::vector<std::string> soundtrackInput(const std::string& wave, double from);
std::vector<std::string> soundtrackEncoding(double duration);
std::vector<std::string> mp4Output(const std::string& path);
// The soundtrack an MP4 carries, as a WAV file.
bool writeVideoSoundtrack(const std::string& path);

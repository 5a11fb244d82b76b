#include "media/frame_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/outputs.h"
#include "common/report.h"
#include "lib/png_file.h"

namespace {

// The file's problem, or empty once it is under its final name.
std::string publish(const std::string& path, const std::string& reason) {
    if (!reason.empty()) {
        discardPartial(path);
        return cannotWrite(path, reason);
    }
    return publishPartial(path) ? "" : cannotWrite(path, errno);
}

}  // namespace

std::string writePicturePng(const std::string& path, const Picture& picture) {
    std::string reason;
    writePngFile(partialName(path), picture.width, picture.height, 3, picture.rgb.data(), &reason);
    return publish(path, reason);
}

std::string writePngBytes(const std::string& path, const std::vector<std::uint8_t>& png) {
    std::FILE* file = std::fopen(partialName(path).c_str(), "wb");
    if (!file) return publish(path, std::strerror(errno));
    std::string reason;
    if (std::fwrite(png.data(), 1, png.size(), file) != png.size() || std::fflush(file) != 0)
        reason = std::strerror(errno);
    if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
    return publish(path, reason);
}

std::string writeSoundtrack(const std::string& path, SoundtrackWords words) {
    return publish(path, writeWave(partialName(path), words, wholeSoundtrack()));
}

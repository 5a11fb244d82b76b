/*
 * Writes each output under its partial name and publishes it only once it is complete, so a failed
 * write is discarded and reported as false.
 */
#include "frame_files.h"

#include <cstdio>

#include "core.h"
#include "outputs.h"
#include "png_file.h"

bool writePicturePng(const std::string& path, const Picture& picture) {
    return writePngBytes(path, encodePng(picture.width, picture.height, 3, picture.rgb.data()));
}

bool writePngBytes(const std::string& path, const std::vector<std::uint8_t>& png) {
    std::FILE* file = png.empty() ? nullptr : std::fopen(partialName(path).c_str(), "wb");
    const bool written = file && std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose flushes the last bytes, so its failure counts as a failed write. It comes before the
    // test of `written` so that a short write still closes the file.
    if (!file || std::fclose(file) != 0 || !written) {
        discardPartial(path);
        return false;
    }
    return publishPartial(path);
}

std::string frameFileName(const std::string& dir, long index) {
    char name[32];
    // Index 42 gives "/frame-000042.png"; a longer number widens the name and still fits the
    // buffer.
    std::snprintf(name, sizeof name, "/frame-%06ld.png", index);
    return dir + name;
}

bool writeSoundtrack(const std::string& path) {
    if (!writeWaveFile(partialName(path).c_str())) {
        discardPartial(path);
        return false;
    }
    return publishPartial(path);
}

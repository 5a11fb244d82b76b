// Writes the show's font blob from a TrueType font with quadratic outlines.
//   fontgen [font.ttf] [out.bin]

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "font_blob.h"
#include "font_loader.h"

namespace {

constexpr int firstCode = 32;
constexpr int lastCode = 126;
// The text cards' layout expects capitals this tall, in units of 1/65536 of the glyph scale.
constexpr long capHeight = 4928;

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fontPath = argc > 1 ? argv[1] : DEFAULT_FONT;
    const std::string blobPath = argc > 2 ? argv[2] : DEFAULT_BLOB;
    try {
        const std::vector<std::uint16_t> values = blobValues(loadGlyphOutlines(fontPath, firstCode, lastCode, capHeight));
        writeFile(blobPath, blobBytes(values));
        std::printf("%s: %zu values, texture width %d\n", blobPath.c_str(), values.size(), textureWidthFor(values.size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fontgen: %s\n", e.what());
        return 1;
    }
    return 0;
}

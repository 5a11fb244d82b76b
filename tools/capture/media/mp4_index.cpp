/*
 * Looks for the moov box by hopping along the top-level boxes: it reads a header, then seeks over
 * the body, so the media data is not read.
 */
#include "media/mp4_index.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

constexpr std::uint64_t boxHeaderSize = 8;
constexpr std::uint64_t largeBoxHeaderSize = 16;
constexpr std::uint64_t largeBoxMark = 1;  // the size that says a 64-bit size follows the type

// The most significant byte comes first: 00 00 01 00 gives 256.
std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

bool holdsIndex(const std::string& file) {
    std::ifstream mp4(file, std::ios::binary);
    unsigned char header[largeBoxHeaderSize];
    while (mp4.read(reinterpret_cast<char*>(header), boxHeaderSize)) {
        std::uint64_t size = bigEndian(header, 4);
        if (std::memcmp(header + 4, "moov", 4) == 0) return true;
        std::uint64_t headerSize = boxHeaderSize;
        if (size == largeBoxMark) {
            if (!mp4.read(reinterpret_cast<char*>(header + boxHeaderSize), boxHeaderSize)) return false;
            size = bigEndian(header + boxHeaderSize, 8);
            headerSize = largeBoxHeaderSize;
        }
        // A size includes its header, so a smaller one would make the subtraction below wrap
        // round. This also ends the walk at size 0, a box that runs to the end of the file.
        if (size < headerSize) return false;
        mp4.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
    }
    return false;
}

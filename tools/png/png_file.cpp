/*
 * Encodes the image wholly in memory through libpng and, for a file, writes the finished bytes
 * afterwards. libpng hands its output to a callback that appends to the vector registered as its
 * io pointer. Its errors jump back to the setjmp point, where the structures are freed and an
 * empty vector stands for failure.
 */
#include "png_file.h"

#include <png.h>

#include <cstdio>
#include <new>

namespace {

// No exception may cross libpng: a failed allocation ends the image as libpng's own errors do.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    try {
        bytes->insert(bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// Memory needs no flushing, but a null callback would select libpng's default, which treats the io
// pointer as a FILE.
void flushNothing(png_structp) {}

}  // namespace

bool writePngFile(const std::string& path, int width, int height, int channels, const std::uint8_t* rows) {
    // Encoding first means that a failed image leaves a file already at path untouched.
    const std::vector<std::uint8_t> bytes = encodePng(width, height, channels, rows);
    if (bytes.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it also flushes, so
    // its failure counts as a failed write.
    return std::fclose(file) == 0 && written;
}

std::vector<std::uint8_t> encodePng(int width, int height, int channels, const std::uint8_t* rows) {
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &bytes, appendBytes, flushNothing);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rowPointers(static_cast<std::size_t>(height));
    // y is widened first, so the offset is computed in size_t: with width 640 and 3 channels, row
    // 2 starts at byte 3840.
    for (int y = 0; y < height; ++y)
        rowPointers[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(rows + static_cast<std::size_t>(y) * width * channels);
    png_set_rows(png, info, rowPointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

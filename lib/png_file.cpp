/*
 * Encodes the image in memory through libpng, and writePngFile opens its file only once all the
 * bytes exist, so a failed encoding leaves an existing file untouched. libpng hands its output to
 * appendBytes and its errors to recordError, which fills the PngFailure and jumps back to the
 * setjmp in encodePng.
 */
#include "lib/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// What went wrong inside libpng: its message and the system's error at that moment.
struct PngFailure {
    std::string message;
    // 0 when the system reported nothing; reasonOf then uses libpng's message.
    int error = 0;
};

[[noreturn]] void recordError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    // Saved first, because copying the message may allocate and change errno.
    failure->error = errno;
    failure->message = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to standard error.
void ignoreWarning(png_structp, png_const_charp) {}

// Returns false so that a caller can report and return in one statement.
bool fail(std::string* problem, const std::string& reason) {
    if (problem) *problem = reason;
    return false;
}

std::string reasonOf(const PngFailure& failure) {
    return failure.error != 0 ? std::strerror(failure.error) : "libpng: " + failure.message;
}

// No exception may cross libpng: a failed allocation ends the image as libpng's own errors do.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    try {
        bytes->insert(bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        png_error(png, "out of memory");
    }
}

// Given because libpng's default flush would treat the io pointer as a FILE.
void flushNothing(png_structp) {}

}  // namespace

bool writePngFile(const std::string& path, int width, int height, int channels, const std::uint8_t* rows,
                  std::string* problem) {
    const std::vector<std::uint8_t> bytes = encodePng(width, height, channels, rows, problem);
    if (bytes.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return fail(problem, std::strerror(errno));
    // fflush brings out errors of buffered writes here; errno is saved because fclose may change
    // it.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
        const int error = errno;
        std::fclose(file);
        return fail(problem, std::strerror(error));
    }
    return std::fclose(file) == 0 || fail(problem, std::strerror(errno));
}

// Errors are the encoder's own, so errno starts clear: a reason from it is one they set.
std::vector<std::uint8_t> encodePng(int width, int height, int channels, const std::uint8_t* rows,
                                    std::string* problem) {
    std::vector<std::uint8_t> bytes;
    PngFailure failure;
    errno = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, recordError, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Stands before setjmp, since a jump back must not skip the destructor of an object built
    // after it.
    std::vector<png_bytep> rowPointers;
    if (!info || setjmp(png_jmpbuf(png))) {
        const std::string reason = info ? reasonOf(failure) : "libpng could not start";
        png_destroy_write_struct(&png, info ? &info : nullptr);
        fail(problem, reason);
        return {};
    }
    png_set_write_fn(png, &bytes, appendBytes, flushNothing);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    rowPointers.resize(static_cast<std::size_t>(height));
    // The offset is computed in size_t, beyond int's range: with width 4 and 3 channels, row 2
    // starts at byte 24.
    for (int y = 0; y < height; ++y)
        rowPointers[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(rows + static_cast<std::size_t>(y) * width * channels);
    png_set_rows(png, info, rowPointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Reads a PNG file back as the tests compare it: 8-bit RGB, the top row first.
#pragma once

#include <png.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "offscreen/show_frame.h"

// The whole picture; an empty one when the file is missing, truncated or broken.
inline Picture readPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb = std::move(rgb);
    return picture;
}

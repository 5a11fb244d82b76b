// Writes 8-bit RGB or RGBA images as PNG files (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `rows` holds height rows of width × channels bytes, the top row first.
bool writePngFile(const std::string& path, int width, int height, int channels, const std::uint8_t* rows);
// The bytes of that PNG file; empty if libpng fails.
std::vector<std::uint8_t> encodePng(int width, int height, int channels, const std::uint8_t* rows);

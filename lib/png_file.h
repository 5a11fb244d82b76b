// Writes 8-bit RGB or RGBA images as PNG files (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `rows` holds height rows of width × channels bytes, the top row first. On failure prints
// nothing; `problem`, when given, receives the reason (the system's, or libpng's).
bool writePngFile(const std::string& path, int width, int height, int channels, const std::uint8_t* rows,
                  std::string* problem = nullptr);
// The bytes of that PNG file; empty on failure, with the reason in `problem` as above.
std::vector<std::uint8_t> encodePng(int width, int height, int channels, const std::uint8_t* rows,
                                    std::string* problem = nullptr);

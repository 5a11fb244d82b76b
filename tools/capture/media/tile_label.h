// Times written under the contact sheet's tiles, in a tiny built-in bitmap font of the digits,
// '.' and 's'.
#pragma once

#include <cstdint>
#include <string>

#include "offscreen/show_session.h"

constexpr int glyphColumns = 3;
constexpr int glyphRows = 5;

// "8.5s": the time with one decimal.
std::string timeLabel(double seconds);
int labelWidth(const std::string& text, int scale);
// Paints the text with its top-left corner at (x, y), each font pixel scale × scale.
void paintLabel(Picture& canvas, int x, int y, int scale, const std::string& text, const std::uint8_t colour[3]);

// Numbers as a command line and a segment's record give them, read by one rule for every program:
// the whole text is the number, in decimal, with no blank before or after it (a time or a size
// written in hexadecimal is a typo, not a number).
#pragma once

#include <optional>
#include <string>
#include <utility>

// A whole number written with digits only: no sign, no blank.
std::optional<long> parseCount(const std::string& text);
// A finite decimal number as strtod reads it, hexadecimal refused.
std::optional<double> parseDecimal(const std::string& text);
// Two counts around a separator, as in "2/4" or "64x36".
std::optional<std::pair<long, long>> parseCountPair(const std::string& text, char separator);
// Enough digits that the text reads back as the same double.
std::string exactDecimal(double value);
// The shortest text of a value such as 180 or 134.16, for a message.
std::string shortDecimal(double value);

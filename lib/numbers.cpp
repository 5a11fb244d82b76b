/*
 * Turns text into numbers and back; a reader takes the whole text or returns nothing. strtod by
 * itself would skip leading blanks and accept hexadecimal, so parseDecimal refuses both before
 * calling it.
 */
#include "lib/numbers.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Needs a text that is not empty, which parseDecimal checks first.
bool framedByBlanks(const std::string& text) {
    return std::isspace(static_cast<unsigned char>(text.front())) ||
           std::isspace(static_cast<unsigned char>(text.back()));
}

// strtod reads "0x10" as 16; the rule takes only decimal numbers.
bool hexadecimal(const std::string& text) {
    return text.find_first_of("xX") != std::string::npos;
}

}  // namespace

std::optional<long> parseCount(const std::string& text) {
    // from_chars takes a minus sign only for signed types, so the unsigned value refuses "-5". The
    // LONG_MAX test below keeps the cast in range.
    unsigned long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value > static_cast<unsigned long>(LONG_MAX))
        return std::nullopt;
    return static_cast<long>(value);
}

std::optional<double> parseDecimal(const std::string& text) {
    if (text.empty() || framedByBlanks(text) || hexadecimal(text)) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which only the isfinite test stops.
    if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::pair<long, long>> parseCountPair(const std::string& text, char separator) {
    // The first separator splits: "2/4/6" leaves "4/6" on the right, which parseCount refuses.
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) return std::nullopt;
    const std::optional<long> left = parseCount(text.substr(0, at));
    const std::optional<long> right = parseCount(text.substr(at + 1));
    if (!left || !right) return std::nullopt;
    return std::make_pair(*left, *right);
}

std::string exactDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string shortDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

/*
 * Shows at most the first 80 bytes; a text of 100 ends in "... (100 characters)".
 */
#include "lib/quoted.h"

namespace {

constexpr std::size_t shownArgumentLength = 80;

}  // namespace

std::string quotedArgument(const std::string& text) {
    std::string shown = "'";
    shown.append(text, 0, shownArgumentLength);
    shown += "'";
    if (text.size() > shownArgumentLength) shown += "... (" + std::to_string(text.size()) + " characters)";
    return shown;
}

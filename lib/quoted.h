// An argument shown in a message: in quotes, cut after 80 characters, so that a long one cannot
// bury the message.
#pragma once

#include <string>

std::string quotedArgument(const std::string& text);

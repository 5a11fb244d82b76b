// The few failures that end the program before the show can start. Each prints one line that
// says what is missing and what was found, and exits with code 1.
#pragma once

enum class Fatal { NoDisplay, NoWindow, NoGlContext, OldOpenGl, MissingEntryPoint, NoSampleBuffer };

[[noreturn]] void fatal(Fatal what, const char* found);

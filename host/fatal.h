// The few failures that end the program before the show can start. Each prints one line that
// says what is missing and what was found, and exits with code 1. The line starts with the
// program's name: the show's, or that of a tool built on the core, which sets its own.
#pragma once

enum class Fatal { NoDisplay, NoDisplaySet, UnreachableDisplay, NoWindow, NoGlContext, OldOpenGl, MissingEntryPoint, NoSampleBuffer };

// The name that starts every fatal line ("drift" unless a tool sets its own); kept, not copied.
void setFatalProgramName(const char* name);
[[noreturn]] void fatal(Fatal what, const char* found);

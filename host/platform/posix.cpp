// What the POSIX platforms (sdl2.cpp, headless.cpp and drift-studio's sdl2_studio.cpp) share:
// a line-buffered standard output in place of a console of their own, the C library's zeroed
// memory, and an exit that flushes the standard streams and ends the process at once. A fatal line
// stays on standard error, in the terminal or the test's log that started the program.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "../platform.h"

void platformOpenConsole() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

void* platformAllocZeroed(std::size_t bytes) {
    return std::calloc(bytes, 1);
}

void platformFree(void* block) {
    std::free(block);
}

void platformExit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void platformShowFatal(const char*) {}

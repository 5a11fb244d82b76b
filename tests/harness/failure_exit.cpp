// In the benchmarks, what goes wrong in the harness ends the run: its figures would mean nothing.
#include <cstdio>
#include <cstdlib>

#include "glsl_harness.h"

void harness::reportFailure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

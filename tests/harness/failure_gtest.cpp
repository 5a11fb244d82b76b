// In the tests, what goes wrong in the harness fails the current test and the test goes on.
#include <gtest/gtest.h>

#include "glsl_harness.h"

void harness::reportFailure(const std::string& message) {
    ADD_FAILURE() << message;
}

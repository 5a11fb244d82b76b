// One capture from start to end, once the command line and the outputs have been checked.
#pragma once

#include "capture/capture_options.h"

// Returns the process exit code: 0, or 1 after printing why an output could not be finished.
int runCapture(const CaptureOptions& options);

#!/bin/sh
# Builds the show's benchmark and prints its figures in one run: the sound precompute, one
# 1920 x 1080 frame in each schedule row, and the host's work per frame. Set LP_NUM_THREADS to
# choose llvmpipe's render threads (it is reported with every figure); further arguments go to
# Google Benchmark. DRIFT_BUILD_DIR picks the build folder (default: build/).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DRIFT_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target show_bench -j "$(nproc)" >&2
exec "$build/bench/show_bench" "$@"

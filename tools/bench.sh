#!/bin/sh
# Builds the show's benchmarks and prints their figures in one run: the sound precompute, one
# 1920 x 1080 frame in each schedule row and the host's work per frame; then drift-capture's
# frames per second in each row at 1920 x 1080 and 480 x 270, the share of a frame's time outside
# drawing, and the whole show's estimated capture time at 1080p60 and 720p30; then drift-studio's
# frame and its controls' at 960 x 540 beside drift-capture's frame and its times from a saved file
# to the new picture and to the new music in the terrain's and a text card's row (under Xvfb).
# Set LP_NUM_THREADS to choose llvmpipe's render threads (it is reported with every figure);
# further arguments go to Google Benchmark. DRIFT_BUILD_DIR picks the build folder (default:
# build/). DRIFT_BEFORE_BUILD names the build folder of another commit (for example the one
# before a change): its drift-studio, drift-capture and picture program are then measured beside
# this one's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DRIFT_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target show_bench capture_bench studio_bench drift-capture drift-studio -j "$(nproc)" >&2
"$build/bench/show_bench" "$@"
"$build/bench/studio_bench"
if [ -n "${DRIFT_BEFORE_BUILD:-}" ]; then
  "$build/bench/studio_bench" "$DRIFT_BEFORE_BUILD/drift-studio"
  exec "$build/bench/capture_bench" "$build/drift-capture" "$DRIFT_BEFORE_BUILD/drift-capture" \
    "$DRIFT_BEFORE_BUILD/shaders/picture.frag"
fi
exec "$build/bench/capture_bench" "$build/drift-capture"

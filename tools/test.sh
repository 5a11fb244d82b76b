#!/usr/bin/env bash
# Sets up, builds (the Linux show, the offline tools and the Windows executable) and runs every test.
source "$(dirname "$0")/setup.sh"

install_missing "${build_packages[@]}" g++-mingw-w64-x86-64 glslang-tools fonts-dejavu-core \
  xvfb xauth xdotool x11-utils python3 python3-xlib ffmpeg sox parallel
build_show

cmake -S "$root" -B "$root/build-windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build-windows" -j"$(nproc)"

ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"

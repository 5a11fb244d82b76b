#!/usr/bin/env bash
# Sets up, builds (the Linux show, the offline tools, the Windows executable and the web page) and
# runs every test, then runs the native suite again under AddressSanitizer and UBSan.
source "$(dirname "$0")/setup.sh"

install_missing "${build_packages[@]}" g++-mingw-w64-x86-64 glslang-tools fonts-dejavu-core \
  xvfb xauth xdotool x11-utils python3 python3-xlib ffmpeg sox parallel
build_show

cmake -S "$root" -B "$root/build-windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build-windows" -j"$(nproc)"

# --- The web page and its browser tests (tests/web/): emscripten builds it, headless Chromium
# runs it beside the native show.
install_missing "${web_packages[@]}" chromium chromium-driver python3-selenium
build_web
# ---

ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"

cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Release -DDRIFT_SANITIZE=ON > /dev/null
cmake --build "$root/build-sanitize" -j"$(nproc)"
# The browser test drives the same page again in the sanitizer build: once is enough.
ctest --test-dir "$root/build-sanitize" --output-on-failure -j"$(nproc)" -E web_page_test

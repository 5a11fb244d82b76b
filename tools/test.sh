#!/usr/bin/env bash
# Sets up, builds (the Linux show, the offline tools, the web page and the 64- and 32-bit Windows
# executables) and runs every test, then runs the native suite again under AddressSanitizer and UBSan.
source "$(dirname "$0")/setup.sh"

install_missing "${build_packages[@]}" g++-mingw-w64-x86-64 glslang-tools fonts-dejavu-core \
  xvfb xauth xdotool x11-utils python3 python3-xlib ffmpeg sox parallel
build_show

# --- Slurm and munge for tests/slurm/, which runs a cluster of its own. When this script installs
# them, the system services that the packages bring are stopped and disabled again.
slurm_services=(munge slurmctld slurmd)
install_slurm() {
  local fresh=""
  for p in "${slurm_services[@]}" slurm-client; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || fresh=yes
  done
  install_missing "${slurm_services[@]}" slurm-client
  [ -n "$fresh" ] || return 0
  [ "$(id -u)" -ne 0 ] && sudo=sudo || sudo=""
  if [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now "${slurm_services[@]/%/.service}"
  else
    for s in "${slurm_services[@]}"; do
      $sudo service "$s" stop > /dev/null 2>&1 || true
      $sudo update-rc.d "$s" disable > /dev/null 2>&1 || true
    done
  fi
}
install_slurm

# --- The web page and its browser tests (tests/web/): emscripten builds it, headless Chromium
# and Firefox ESR run it beside the native show.
install_missing "${web_packages[@]}" "${web_test_packages[@]}"
install_node
install_web_test_modules
build_web
cmake -S "$root" -B "$root/build" > /dev/null  # finds the node installed just now
# ---

ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"

# --- Windows under Wine -------------------------------------------------------------------------
# The 64-bit and 32-bit executables (each with its own toolchain file, build folder and Wine prefix)
# run end to end under Wine on Xvfb; the 64-bit build also packs and tests the release archive.
# wine32 and the 32-bit OpenGL (Mesa) and ALSA libraries need Debian's i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  [ "$(id -u)" -ne 0 ] && sudo=sudo || sudo=""
  $sudo dpkg --add-architecture i386
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
fi
install_missing g++-mingw-w64-i686 wine wine64 libasound2-plugins \
  wine32:i386 libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386 libasound2:i386

windows_tests() {  # toolchain file, build folder
  cmake -S "$root" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$1" -DCMAKE_BUILD_TYPE=Release \
    -DDRIFT_CAPTURE="$root/build/drift-capture" > /dev/null
  cmake --build "$2" -j"$(nproc)"
  ctest --test-dir "$2" --output-on-failure -j"$(nproc)"
}
windows_tests "$root/cmake/mingw-w64.cmake" "$root/build-windows"
windows_tests "$root/cmake/mingw-w64-i686.cmake" "$root/build-windows-i686"

# --- The native suite again under AddressSanitizer and UBSan ------------------------------------
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Release -DDRIFT_SANITIZE=ON > /dev/null
cmake --build "$root/build-sanitize" -j"$(nproc)"
# The browser test drives the same page again in the sanitizer build: once is enough.
ctest --test-dir "$root/build-sanitize" --output-on-failure -j"$(nproc)" -E '^web_'

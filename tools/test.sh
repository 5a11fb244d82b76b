#!/usr/bin/env bash
# Sets up, builds (the Linux show, the offline tools and the Windows executable) and runs every test.
source "$(dirname "$0")/setup.sh"

install_missing "${build_packages[@]}" g++-mingw-w64-x86-64 glslang-tools fonts-dejavu-core \
  xvfb xauth xdotool x11-utils python3 python3-xlib ffmpeg sox
build_show

cmake -S "$root" -B "$root/build-windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build-windows" -j"$(nproc)"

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

#!/usr/bin/env bash
# Makes the Windows release archive build-windows/drift-windows-x64.zip: drift.exe, how to run it
# (README-windows.txt) and the font's licence. Installs the cross compiler if it is missing.
source "$(dirname "$0")/setup.sh"

install_missing cmake make g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
cmake -S "$root" -B "$root/build-windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build-windows" --target release_archive -j"$(nproc)"
echo "$root/build-windows/drift-windows-x64.zip"

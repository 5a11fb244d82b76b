#!/usr/bin/env bash
# Sets up, builds and runs the show. Without a display (no DISPLAY or WAYLAND_DISPLAY) it renders
# the soundtrack and a contact sheet of the show offline instead of opening a window.
source "$(dirname "$0")/setup.sh"

install_missing "${build_packages[@]}"
build_show

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/drift"
fi

out="$root/build/capture"
mkdir -p "$out"
echo "No display: rendering the soundtrack and a contact sheet offline instead."
"$root/build/drift-capture" --audio "$out/drift.wav" --contact-sheet "$out/contact-sheet.png" --size 480x270
echo "Soundtrack:    $out/drift.wav"
echo "Contact sheet: $out/contact-sheet.png"

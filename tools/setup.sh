# Installs the Debian/Ubuntu packages that are missing, then configures and builds the show.
# Sourced by the scripts beside it; `build_packages` is what the show and its tests build with,
# `web_packages` what the web page builds with.

set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build_packages=(cmake g++ make pkg-config libsdl2-dev libx11-dev libegl-dev libgl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
                libpng-dev libfreetype-dev libgtest-dev libbenchmark-dev libimgui-dev)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -o DPkg::Lock::Timeout=600 -y -q --no-install-recommends "${missing[@]}"
}

build_show() {
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$root/build" -j"$(nproc)"
}

# --- The web page (web/, host/platform/web.cpp): Debian's emscripten builds it into build-web/.
web_packages=(cmake make python3 emscripten)

build_web() {
  export EMSDK_PYTHON=/usr/bin/python3 NODE_PATH=/usr/share/nodejs
  emcmake cmake -S "$root" -B "$root/build-web" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$root/build-web" -j"$(nproc)"
}

# --- The browser tests (tests/web/): puppeteer-core from npm drives Debian's Chromium and Firefox
# ESR; Firefox gets an Xvfb and a pulseaudio of the test's own.
web_test_packages=(chromium firefox-esr xvfb pulseaudio)

# node and npm as found on the PATH, whatever installed them; Debian's only where there are none
# (Debian's npm conflicts with a node from elsewhere).
install_node() {
  command -v node > /dev/null || install_missing nodejs
  command -v npm > /dev/null || install_missing npm
}

# The tests' node modules, as package-lock.json pins them, in the native build's test folder.
install_web_test_modules() {
  local folder="$root/build/tests/web"
  mkdir -p "$folder"
  cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$folder/"
  (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
}

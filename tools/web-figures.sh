#!/usr/bin/env bash
# The web page's figures beside the native show's, in one run: the browser test (tests/web/)
# with the precompute's time on both sides and one 960 x 540 frame per schedule row, timed and
# compared. Figures, frames and screenshots go to build/web-figures/.
source "$(dirname "$0")/setup.sh"

install_missing "${build_packages[@]}" "${web_packages[@]}" chromium chromium-driver python3-selenium
build_show
build_web
exec /usr/bin/python3 "$root/tests/web/drive.py" --figures --web-build "$root/build-web" \
  --capture "$root/build/drift-capture" --reference "$root/build/tests/web/web_reference" --out "$root/build/web-figures"

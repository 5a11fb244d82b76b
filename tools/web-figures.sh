#!/usr/bin/env bash
# The web page's figures beside the native show's, in one run: the browser test (tests/web/) in
# Chromium and in Firefox ESR, with the precompute's time on both sides and one 960 x 540 frame
# per schedule row, timed and compared; then the page's opening in each (tests/web/opening.js):
# Start to the first frame, the first frame to steady frames, the longest task after Start, the
# first frame's render size beside the settled one and Play again's, with the load average.
# Figures, frames and screenshots go to build/web-figures/<browser>/.
source "$(dirname "$0")/setup.sh"

install_missing "${build_packages[@]}" "${web_packages[@]}" "${web_test_packages[@]}"
install_node
build_show
install_web_test_modules
build_web
out="$root/build/web-figures"
drive="$root/tests/web/drive.js"
reference="$root/build/tests/web/web_reference"
node "$drive" native --figures --capture "$root/build/drift-capture" --reference "$reference" --out "$out"
status=0
for browser in chromium firefox; do
  node "$drive" browser --figures --browser "$browser" --web-build "$root/build-web" \
    --modules "$root/build/tests/web/node_modules" --reference "$reference" --out "$out" || status=1
done
for browser in chromium firefox; do
  node "$root/tests/web/opening.js" --browser "$browser" --page "$root/build-web/page" \
    --modules "$root/build/tests/web/node_modules" --out "$out" || status=1
done
exit $status

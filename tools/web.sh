#!/usr/bin/env bash
# Installs what is missing, builds the web page with Debian's emscripten and serves its folder on
# 127.0.0.1 with Python's http.server, printing the page's address. An optional argument picks
# the port (default: a free one). Ctrl-C stops the server.
source "$(dirname "$0")/setup.sh"

install_missing "${web_packages[@]}"
build_web

exec /usr/bin/python3 - "$root/build-web/page" "${1:-0}" <<'PY'
import functools
import http.server
import sys

http.server.SimpleHTTPRequestHandler.extensions_map[".wasm"] = "application/wasm"
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), handler)
print("http://127.0.0.1:%d/index.html" % server.server_address[1], flush=True)
server.serve_forever()
PY

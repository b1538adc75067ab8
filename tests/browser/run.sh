#!/usr/bin/env bash
# Runs the page tests in headless Chromium against the program's own asset table, served by
# qel-asset-server from the build folder with the real policy header, and the page bridge
# with the script qel-bridge-form prints from the same build.
#   tests/browser/run.sh <build-dir>
# Screenshots go to <build-dir>/screenshots.
set -euo pipefail
build=$(cd "${1:?usage: $0 <build-dir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

log=$(mktemp)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -f "$log"
}
trap cleanup EXIT

server="$build/tests/asset_server/qel-asset-server"
[ -x "$server" ] || { echo "browser: $server is not built" >&2; exit 1; }
"$server" >"$log" &
server_pid=$!

port=
for _ in $(seq 100); do
  port=$(head -n1 "$log" | tr -d '\r')
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "browser: the asset server did not start" >&2; exit 1; }
  sleep 0.1
done
[[ "$port" =~ ^[0-9]+$ ]] || { echo "browser: the asset server gave no port" >&2; exit 1; }
url="http://127.0.0.1:$port/"

export QEL_ASSET_URL="$url" QEL_SHOTS="$build/screenshots" QEL_BUILD="$build"
node --test "$here"/*.test.js

#!/usr/bin/env bash
# Runs the page tests in headless Chromium against the pages served with their real policy.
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

node "$here/dev-server.js" >"$log" &
server_pid=$!

url=
for _ in $(seq 100); do
  url=$(head -n1 "$log" | tr -d '\r')
  [ -n "$url" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "asset server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "asset server gave no address" >&2; exit 1; }

export QEL_ASSET_URL="$url" QEL_SHOTS="$build/screenshots"
node --test "$here"/*.test.js

#!/usr/bin/env bash
# Runs every end-to-end check (each tests/e2e/*.sh but this one) against a build folder, each
# under its own virtual X display (GDK_BACKEND=x11) and with its own HOME, LOCALAPPDATA,
# USERPROFILE, XDG folders and registry file. Exits non-zero when any check fails.
#   tests/e2e/run.sh <build-dir> [check-name]...   (QEL_E2E_VERBOSE=1 shows the logs of passing checks)
set -uo pipefail
build=$(cd "${1:?usage: run.sh <build-dir> [check]...}" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)

for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (tools/setup.sh installs it)"; exit 1; }
done
for exe in tests/driver/qel-driver tests/shell/shell-probe; do
  [ -x "$build/$exe" ] || { echo "e2e: $build/$exe is not built"; exit 1; }
done

checks=()
if [ $# -gt 0 ]; then
  for name in "$@"; do checks+=("$here/$name.sh"); done
else
  for f in "$here"/*.sh; do [ "$(basename "$f")" = run.sh ] || checks+=("$f"); done
fi

status=0
for check in "${checks[@]}"; do
  name=$(basename "$check" .sh)
  t=$(mktemp -d "${TMPDIR:-/tmp}/qel-e2e.$name.XXXXXX")
  mkdir -p "$t/home" "$t/localappdata" "$t/profile" "$t/data" "$t/config" "$t/cache" "$t/run"
  chmod 700 "$t/run"
  # The toolkit keeps allocations for the life of the process; leak reports of a sanitizer build
  # would only list those.
  if env HOME="$t/home" LOCALAPPDATA="$t/localappdata" USERPROFILE="$t/profile" \
      XDG_DATA_HOME="$t/data" XDG_CONFIG_HOME="$t/config" XDG_CACHE_HOME="$t/cache" \
      XDG_RUNTIME_DIR="$t/run" TMPDIR="$t" QEL_REGISTRY="$t/registry.json" \
      GDK_BACKEND=x11 NO_AT_BRIDGE=1 LANG=C.UTF-8 \
      ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}" \
      QEL_T="$t" QEL_SRC="$src" QEL_BUILD="$build" QEL_E2E="$here" \
      QEL_DRIVER="$build/tests/driver/qel-driver" QEL_PROBE="$build/tests/shell/shell-probe" \
      QEL_APP="$build/src/main/qel-helper" \
      timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$check" >"$t/log" 2>&1; then
    echo "ok   $name"
    [ -z "${QEL_E2E_VERBOSE:-}" ] || sed 's/^/    /' "$t/log"
    rm -rf "$t" 2>/dev/null || true
  else
    echo "FAIL $name (files in $t)"
    sed 's/^/    /' "$t/log" | tail -n 60
    status=1
  fi
done
exit $status

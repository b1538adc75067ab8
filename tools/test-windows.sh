#!/usr/bin/env bash
# The Windows build and its tests: cross-compiles every room with mingw-w64, runs the GoogleTest
# suites under Wine, in a fresh Wine prefix of their own, and builds the release program.
#   tools/test-windows.sh <linux build folder>   (its qel-assetgen makes the asset table)
# Needs what `tools/setup.sh --windows` installs. Every step has a time limit, so a stuck Wine
# can fail this stage but never hang it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "${1:?usage: test-windows.sh <linux build folder>}" && pwd)
build="$root/build/win"
jobs=${QEL_JOBS:-$(nproc)}
cd "$root"

# The test build carries no debug information: failures under Wine are read from the tests'
# messages, and writing it into the programs was about a fifth of the build's time.
timeout 600 cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DQEL_WERROR=ON -DQEL_ASSETGEN="$linux_build/src/manifest/qel-assetgen" >/dev/null
timeout 2400 cmake --build "$build" -j "$jobs"

# What a player gets: the optimised program with the web view's loader beside it, warnings as errors.
release="$root/build/win-release"
timeout 600 cmake -S . -B "$release" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=ON -DQEL_TESTS=OFF -DQEL_ASSETGEN="$linux_build/src/manifest/qel-assetgen" >/dev/null
timeout 2400 cmake --build "$release" -j "$jobs"
for f in qel-helper.exe WebView2Loader.dll; do
  [ -f "$release/src/main/$f" ] || { echo "test-windows: the release build has no $f"; exit 1; }
done

prefix=$(mktemp -d /tmp/qel-wine.XXXXXX)
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" WINEARCH=win64
xvfb=""
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
# The shell's windows, tray and hot keys need a display: one virtual X server for the session.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$prefix.display" </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$prefix.display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$prefix.display")"
rm -f "$prefix.display"
# The Wine server must not inherit ctest's pipes (it would hold them open and stall every test):
# it is started here, persistent, with all its output going nowhere.
timeout 60 wineserver -p </dev/null >/dev/null 2>&1 &
timeout 300 wine wineboot </dev/null >/dev/null 2>&1
# One program holds the Wine desktop for the whole run (tools/standins/win/hold_desktop.cpp says why).
exec {desktop}< <(exec timeout 3600 wine "$build/wine/hold-desktop.exe" </dev/null 2>/dev/null)
read -r -t 120 -u "$desktop" _ || { echo "test-windows: the Wine desktop did not start"; exit 1; }
exec {desktop}<&-
# One test at a time: the tests share the prefix's registry (tuning writes the real HKCU there).
# Now and then Wine fails to start a test's process at all (it ends within a few hundredths of a
# second, before the test prints anything); such a test is run once more, and one that fails twice
# fails the stage.
timeout 3000 ctest --test-dir "$build" --output-on-failure -j 1 --timeout 300 --repeat until-pass:2

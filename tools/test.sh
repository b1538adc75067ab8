#!/usr/bin/env bash
# Sets up, builds and runs every test layer. Exits non-zero on any failure.
#   C++ (GoogleTest under CTest, AddressSanitizer + UndefinedBehaviorSanitizer)
#   page modules and page scripts (node --test, jsdom)
#   pages in Chromium (playwright-core), the real application under Xvfb (tests/e2e)
#   the Windows build (mingw-w64) and its C++ tests under Wine (tools/test-windows.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/setup.sh" --windows

jobs=$(nproc)
build="$root/build/test"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

status=0
run() { echo "== $*"; "$@" || { echo "!! failed: $*"; status=1; }; }

# The crash tests kill a child at dozens of points; on a busy two-core machine they take minutes.
run ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
run node --test tests/js/
for layer in browser e2e; do
  if [ -x "tests/$layer/run.sh" ]; then run "tests/$layer/run.sh" "$build"; fi
done
run "$root/tools/test-windows.sh" "$build"
exit $status

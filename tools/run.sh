#!/usr/bin/env bash
# Sets up, builds and starts the program. Arguments go to the program (for example --tray).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/tools/setup.sh"
build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_TESTS=OFF -DQEL_WERROR=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
export GDK_BACKEND=x11
exec "$build/src/main/qel-helper" "$@"

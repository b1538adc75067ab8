#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, and the npm test
# tools. Returns at once when everything is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev
  nlohmann-json3-dev libcurl4-openssl-dev zlib1g-dev libminizip-dev libssl-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm chromium xvfb xauth xdotool x11-utils x11-apps dbus-x11
  fonts-nanum python3 python3-fonttools python3-brotli
  util-linux unzip zip xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# nodejs from another source already carries npm
if [ "${#missing[@]}" -gt 0 ] && command -v npm >/dev/null 2>&1; then
  filtered=(); for p in "${missing[@]}"; do [ "$p" = npm ] || filtered+=("$p"); done; missing=("${filtered[@]}")
fi
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cd "$here"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  # Trust the system's certificate store too (it may hold a local egress authority).
  if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
  fi
  npm ci --no-audit --no-fund --loglevel=error
fi

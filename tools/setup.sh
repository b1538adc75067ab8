#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, and the npm test
# tools. Returns at once when everything is already there.
#   --windows  also the Windows build's toolchain and Wine, the sources of the libraries that
#              Debian does not ship for mingw-w64 (unpacked into build/win-sources), and the WebView2
#              SDK restored with the machine's `dotnet` (into build/nuget)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
windows=0
[ "${1:-}" = --windows ] && windows=1

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev
  nlohmann-json3-dev libcurl4-openssl-dev zlib1g-dev libminizip-dev libssl-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm chromium xvfb xauth xdotool x11-utils x11-apps dbus-x11
  fonts-nanum python3 python3-fonttools python3-brotli
  util-linux unzip zip xdg-utils
)
if [ $windows = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 icoutils dpkg-dev
             libicu72 libssl3 libgssapi-krb5-2)  # what `dotnet` itself loads
fi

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

# Debian's own sources of minizip (in zlib's package) and brotli, for the Windows build, fetched
# with a private sources list and lists folder so that the machine's apt setup stays untouched.
if [ $windows = 1 ]; then
  sources="$here/build/win-sources"
  if [ ! -f "$sources/zlib/contrib/minizip/unzip.c" ] || [ ! -f "$sources/brotli/c/dec/decode.c" ]; then
    apt_dir="$sources/apt"
    rm -rf "$sources"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
      > "$apt_dir/sources.list"
    apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
    apt-get "${apt_opts[@]}" update -qq
    (cd "$sources" && apt-get "${apt_opts[@]}" source --download-only -qq zlib brotli >/dev/null \
      && dpkg-source -x --no-check zlib_*.dsc zlib >/dev/null && dpkg-source -x --no-check brotli_*.dsc brotli >/dev/null)
  fi
fi

# The WebView2 SDK at the version pinned in its restore-only project, through the machine's NuGet
# settings. Only the package folder is written; the project's own restore files go beside it.
if [ $windows = 1 ]; then
  webview2_version=$(sed -n 's/.*"Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$here/tools/webview2/webview2.csproj")
  webview2="$here/build/nuget/microsoft.web.webview2/$webview2_version/build/native"
  if [ ! -f "$webview2/include/WebView2.h" ] || [ ! -f "$webview2/x64/WebView2Loader.dll" ]; then
    command -v dotnet >/dev/null || { echo "setup: the Windows build needs the .NET SDK's dotnet (the NuGet client)" >&2; exit 1; }
    dotnet restore "$here/tools/webview2/webview2.csproj" --nologo --verbosity quiet \
      --packages "$here/build/nuget" -p:BaseIntermediateOutputPath="$here/build/nuget/obj/"
  fi
fi

cd "$here"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  # Trust the system's certificate store too (it may hold a local egress authority).
  if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
  fi
  npm ci --no-audit --no-fund --loglevel=error
fi

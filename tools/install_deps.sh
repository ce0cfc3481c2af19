#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the application need, when missing;
# with --bench also the references the benchmarks measure against. xkb-data (the layouts and
# their rules list) and libx11-data (the locales' compose tables) are named for the keyboard
# layout tests, which read them directly.
set -euo pipefail
packages=(cmake ninja-build g++ clang lld libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev libdeflate-dev libisal-dev libpng-dev libsdl2-dev libopenal-dev qt6-base-dev
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libgl-dev libgl1-mesa-dri libegl-dev libxkbcommon-dev
          libxkbcommon-x11-dev libxcb-xkb-dev libxtst-dev libdbus-1-dev dbus-daemon xvfb xauth xdotool openbox x11-utils locales pngcheck
          xdg-utils pkg-config ffmpeg libxrandr-dev xserver-xorg-core xserver-xorg-video-dummy assimp-testmodels
          desktop-file-utils shared-mime-info libglib2.0-bin xkb-data libx11-data)
bench_packages=(pkg-config libpixman-1-dev libsqlite3-dev libstb-dev libspng-dev jq libmeshoptimizer-dev libassimp-dev
                libosmesa6-dev)
usage() {
  echo "usage: tools/install_deps.sh [--bench]"
  echo "Installs the Debian 12 packages the build, the tests and the application need (apt-get, as"
  echo "root or through sudo); with --bench also the benchmarks' references."
}
# Nothing is asked of the system for an argument it does not know.
case "$*" in
  "") ;;
  --bench) packages+=("${bench_packages[@]}") ;;
  -h | --help) usage; exit 0 ;;
  *) echo "tools/install_deps.sh: unexpected arguments: $*" >&2; usage >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Builds Zarvo (optimised) and installs it as a desktop program under a prefix, ~/.local unless
# one is given: the program in bin, its brushes and help in share/zarvo, the desktop entry, the
# icon and the document type; then tells the desktop's caches about them. A relative prefix is
# taken from the folder the script is called from. A prefix that no desktop entry can name (one
# holding a percent sign, a backslash or a control character, or that is not UTF-8) is refused
# before anything is built or installed. With --from, installs what the build tree BUILD_DIR
# holds instead of setting up and building.
#   tools/install_app.sh [--from BUILD_DIR] [PREFIX]
set -euo pipefail
build=""
if [ "${1:-}" = --from ]; then
  [ $# -ge 2 ] || { echo "usage: tools/install_app.sh [--from BUILD_DIR] [PREFIX]" >&2; exit 2; }
  build=$2
  shift 2
fi
prefix=${1:-$HOME/.local}
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$PWD" "$1" ;; esac; }
prefix=$(absolute "$prefix")
[ -z "$build" ] || build=$(absolute "$build")
cd "$(dirname "$0")/.."
[ -n "$build" ] || tools/install_deps.sh
if ! cmake -D "VEMO_DESKTOP_PREFIX=$prefix" -P cmake/VemorixDesktopEntry.cmake; then
  echo "Zarvo was not installed." >&2
  exit 1
fi
if [ -z "$build" ]; then
  cmake --preset app >/dev/null
  cmake --build --preset app --target zarvo
  build=build/app
fi
# The install checks the desktop entry it writes (desktop-file-validate) and fails when the
# desktop could not start the program from it.
if ! cmake --install "$build" --prefix "$prefix" --component app; then
  echo "Zarvo could not be installed in $prefix (see above)." >&2
  exit 1
fi
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications" 2>/dev/null || true
if command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -f -t "$prefix/share/icons/hicolor" >/dev/null 2>&1 || true
fi
echo "Zarvo is installed in $prefix (start it as $prefix/bin/zarvo or from the desktop's menu)."

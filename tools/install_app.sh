#!/usr/bin/env bash
# Builds Zarvo (optimised) and installs it as a desktop program under a prefix, ~/.local unless
# one is given: the program in bin, its brushes and help in share/zarvo, the desktop entry, the
# icon and the document type; then tells the desktop's caches about them. Any prefix the desktop
# entry can name will do, spaces and percent signs included.
#   tools/install_app.sh [PREFIX]
set -euo pipefail
prefix=${1:-$HOME/.local}
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset app >/dev/null
cmake --build --preset app --target zarvo
# The install checks the desktop entry it writes (desktop-file-validate) and fails when the
# desktop could not start the program from it.
if ! cmake --install build/app --prefix "$prefix" --component app; then
  echo "Zarvo could not be installed in $prefix (see above)." >&2
  exit 1
fi
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications" 2>/dev/null || true
if command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -f -t "$prefix/share/icons/hicolor" >/dev/null 2>&1 || true
fi
echo "Zarvo is installed in $prefix (start it as $prefix/bin/zarvo or from the desktop's menu)."

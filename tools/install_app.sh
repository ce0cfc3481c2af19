#!/usr/bin/env bash
# Builds Zarvo (optimised) and installs it as a desktop program under a prefix, ~/.local unless
# one is given: the program in bin, its brushes and help in share/zarvo, the desktop entry, the
# icon and the document type; then tells the desktop's caches about them.
#   tools/install_app.sh [PREFIX]
set -euo pipefail
prefix=${1:-$HOME/.local}
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset app >/dev/null
cmake --build --preset app --target zarvo
cmake --install build/app --prefix "$prefix" --component app
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications" 2>/dev/null || true
if command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -f -t "$prefix/share/icons/hicolor" >/dev/null 2>&1 || true
fi
echo "Zarvo is installed in $prefix (start it as $prefix/bin/zarvo or from the desktop's menu)."

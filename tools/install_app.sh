#!/usr/bin/env bash
# Builds Zarvo (optimised) and installs it as a desktop program under a prefix, ~/.local unless
# one is given: the program in bin, its brushes and help in share/zarvo, the desktop entry, the
# icon and the document type; then tells the desktop's caches about them. A relative prefix is
# taken from the folder the script is called from. A prefix that no desktop entry can name (one
# holding a percent sign, a backslash or a control character, a trailing newline among them, or
# that is not UTF-8) is refused before anything is installed, the system's packages included.
# With --from, installs what the build tree BUILD_DIR holds instead of setting up and building.
#   tools/install_app.sh [--from BUILD_DIR] [PREFIX]
set -euo pipefail
build=""
if [ "${1:-}" = --from ]; then
  [ $# -ge 2 ] || { echo "usage: tools/install_app.sh [--from BUILD_DIR] [PREFIX]" >&2; exit 2; }
  build=$2
  shift 2
fi
prefix=${1:-$HOME/.local}
# The path made absolute in $absolute_path, not printed into a command substitution, which would
# drop the newlines it ends with and so check and install another name than the one given.
absolute() { case $1 in /*) absolute_path=$1 ;; *) absolute_path=$PWD/$1 ;; esac; }
absolute "$prefix"
prefix=$absolute_path
if [ -n "$build" ]; then
  absolute "$build"
  build=$absolute_path
fi
cd "$(dirname "$0")/.."

# Why no desktop entry can name a program under the prefix (nothing when one can), where cmake
# is not installed yet: the rules of vemo_desktop_prefix_problem (cmake/VemorixDesktopEntry.cmake)
# in the shell, iconv telling UTF-8 (it lets code points beyond U+10FFFF pass, which cmake's own
# check refuses once the packages are in).
prefix_problem_in_shell() {
  local LC_ALL=C
  case $prefix in
    *[$'\001'-$'\037'$'\177']*)
      echo "it holds a control character (a newline, a tab...), which a desktop entry cannot carry" ;;
    *%*) echo "it holds a percent sign, which desktops read as a field code of the entry's Exec key" ;;
    *)
      if ! printf '%s' "$prefix" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
        echo "it is not UTF-8 text, which a desktop entry must be"
      elif [[ $prefix == *\\* ]]; then
        echo "it holds a backslash, which cmake --install takes for a folder separator"
      fi ;;
  esac
}
# Ends the script when no desktop entry can name the prefix.
check_prefix() {
  local problem
  if command -v cmake >/dev/null; then
    cmake -D "VEMO_DESKTOP_PREFIX=$prefix" -P cmake/VemorixDesktopEntry.cmake && return
  else
    problem=$(prefix_problem_in_shell)
    [ -n "$problem" ] || return 0
    echo "No desktop entry can name a program installed in \"$prefix\": $problem." \
         "Nothing was installed there; choose another prefix." >&2
  fi
  echo "Zarvo was not installed." >&2
  exit 1
}

# The prefix is checked before anything changes on the machine: a refused one leaves it as it was.
checked_by_cmake=false
if command -v cmake >/dev/null; then checked_by_cmake=true; fi
check_prefix
if [ -z "$build" ]; then
  tools/install_deps.sh
  $checked_by_cmake || check_prefix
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

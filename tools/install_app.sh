#!/usr/bin/env bash
# Builds Zarvo (optimised) and installs it as a desktop program under a prefix, ~/.local unless
# one is given: the program in bin, its brushes and help in share/zarvo, the desktop entry, the
# icon and the document type; then tells the desktop's caches about them. A relative prefix is
# taken from the folder the script is called from. A prefix that no desktop entry can name (one
# holding a percent sign, a backslash or a control character, a trailing newline among them, or
# that is not UTF-8) is refused before anything is installed, the system's packages included.
# With --from, installs what the build tree BUILD_DIR holds instead of setting up and building.
# The last lines say how to start it: from the desktop's menu too when the prefix's share is
# among the data folders the desktop searches, else with the XDG_DATA_DIRS line that makes it so.
# --help (-h) prints how to call it; any other option, or an argument after the prefix, is refused
# before anything is asked of the system (a prefix starting with "-" can be named "./-name").
#   tools/install_app.sh [--from BUILD_DIR] [PREFIX]
set -euo pipefail
usage() {
  echo "usage: tools/install_app.sh [--from BUILD_DIR] [PREFIX]"
  echo "Builds Zarvo and installs it as a desktop program under PREFIX (~/.local by default);"
  echo "with --from, installs what the build tree BUILD_DIR holds instead of building."
}
# Text as one line of a message: control characters as escapes (\n, \t, \r, \xHH), and with
# `bytes` set, bytes beyond ASCII too (text that is not UTF-8 would garble the terminal).
shown() {
  local LC_ALL=C text=$1 out="" c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      $'\n') c='\n' ;;
      $'\t') c='\t' ;;
      $'\r') c='\r' ;;
      [$'\001'-$'\037'$'\177']) printf -v c '\\x%02x' "'$c" ;;
      [$'\200'-$'\377']) [ -z "${2:-}" ] || printf -v c '\\x%02x' "$(( $(printf '%d' "'$c") & 255 ))" ;;
    esac
    out+=$c
  done
  printf '%s' "$out"
}
# Ends with the usage on stderr and status 2.
refuse_arguments() {
  echo "tools/install_app.sh: $(shown "$1")" >&2
  usage >&2
  exit 2
}
build="" prefix="" prefix_given=false from_given=false
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
  esac
  if $prefix_given; then refuse_arguments "unexpected argument after the prefix: \"$1\""; fi
  case $1 in
    --from)
      [ $# -ge 2 ] && [ -n "$2" ] || refuse_arguments "--from needs the build folder"
      ! $from_given || refuse_arguments "--from is given twice"
      build=$2 from_given=true
      shift 2 ;;
    -*) refuse_arguments "unknown option \"$1\"" ;;
    *) prefix=$1 prefix_given=true; shift ;;
  esac
done
prefix=${prefix:-$HOME/.local}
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

# Whether the text is UTF-8 as RFC 3629 defines it: no surrogate, no overlong form, no code point
# beyond U+10FFFF (the sequences vemo_desktop_prefix_problem takes).
well_formed_utf8() {
  local LC_ALL=C tail=$'[\x80-\xbf]'
  local sequence=$'[\x01-\x7f]|[\xc2-\xdf]'$tail$'|\xe0[\xa0-\xbf]'$tail$'|[\xe1-\xec\xee\xef]'$tail$tail
  sequence+=$'|\xed[\x80-\x9f]'$tail$'|\xf0[\x90-\xbf]'$tail$tail$'|[\xf1-\xf3]'$tail$tail$tail
  sequence+=$'|\xf4[\x80-\x8f]'$tail$tail
  [[ $1 =~ ^($sequence)*$ ]]
}
# Why no desktop entry can name a program under the prefix (nothing when one can), where cmake
# is not installed yet: the rules of vemo_desktop_prefix_problem (cmake/VemorixDesktopEntry.cmake)
# in the shell.
prefix_problem_in_shell() {
  local LC_ALL=C
  case $prefix in
    *[$'\001'-$'\037'$'\177']*)
      echo "it holds a control character (a newline, a tab...), which a desktop entry cannot carry" ;;
    *%*) echo "it holds a percent sign, which desktops read as a field code of the entry's Exec key" ;;
    *)
      if ! well_formed_utf8 "$prefix"; then
        echo "it is not UTF-8 text, which a desktop entry must be"
      elif [[ $prefix == *\\* ]]; then
        echo "it holds a backslash, which cmake --install takes for a folder separator"
      fi ;;
  esac
}
# Ends the script, in one line, when no desktop entry can name the prefix: judged by cmake where
# it is installed, else by the shell.
check_prefix() {
  local problem
  if command -v cmake >/dev/null; then
    problem=$(cmake -D "VEMO_DESKTOP_PREFIX=$prefix" -P cmake/VemorixDesktopEntry.cmake 2>&1) || {
      echo "Zarvo was not installed: cmake could not check the prefix: $problem" >&2
      exit 1
    }
  else
    problem=$(prefix_problem_in_shell)
  fi
  [ -n "$problem" ] || return 0
  local bytes=""
  well_formed_utf8 "$prefix" || bytes=yes
  echo "No desktop entry can name a program installed in \"$(shown "$prefix" $bytes)\": $problem." \
       "Nothing was installed there; choose another prefix." >&2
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
# The desktop's menu lists the entries under its data folders only: XDG_DATA_HOME (else
# ~/.local/share) and XDG_DATA_DIRS (else /usr/local/share and /usr/share), compared as the
# folders they are.
searched_by_desktop() {
  local share folder found=false
  share=$(cd "$1" && pwd -P) || return 1
  local - IFS=:
  set -f
  for folder in ${XDG_DATA_HOME:-$HOME/.local/share} ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}; do
    [ -n "$folder" ] && [ "$(cd "$folder" 2>/dev/null && pwd -P)" = "$share" ] && found=true
  done
  $found
}
# A path as one word to paste into a shell, sh or bash, in any locale: in single quotes (a quote
# as '\'') when it holds anything but letters, digits and - _ . / + , : @ =.
command_word() {
  local LC_ALL=C
  case $1 in
    '' | *[!A-Za-z0-9_./+,:@=-]*) printf "'%s'" "${1//\'/\'\\\'\'}" ;;
    *) printf '%s' "$1" ;;
  esac
}
program=$(command_word "$prefix/bin/zarvo")
if searched_by_desktop "$prefix/share"; then
  echo "Zarvo is installed in $prefix (start it as $program or from the desktop's menu)."
else
  echo "Zarvo is installed in $prefix: start it as $program."
  echo "The desktop's menu shows it once $prefix/share is among the folders it searches: add this line"
  echo "to ~/.profile (or the session's environment) and log in again:"
  printf 'export XDG_DATA_DIRS=%s:"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"\n' "$(command_word "$prefix/share")"
fi

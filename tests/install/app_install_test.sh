#!/usr/bin/env bash
# Installs Zarvo from the build tree to a temporary prefix and checks it as a desktop would: the
# tree, the desktop entry (desktop-file-validate), the icon at every size, the document type
# (shared-mime-info builds its database from it and knows .zvsk files by name and by their first
# bytes), and that the installed program starts under an Xvfb of its own and finds its brushes
# and help in share/zarvo.
#   app_install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --component app >"$work/install.log" || {
  cat "$work/install.log"; fail "cmake --install"; }

[ -x "$prefix/bin/zarvo" ] || fail "no bin/zarvo"
[ "$(ls "$prefix"/share/zarvo/brush*.png | wc -l)" -eq 25 ] || fail "not 25 brushes in share/zarvo"
[ -f "$prefix/share/zarvo/Documentation.html" ] || fail "no help in share/zarvo"
for n in 16 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${n}x${n}/apps/zarvo.png
  [ -f "$icon" ] || fail "no ${n}x${n} icon"
  # The PNG header's width and height (big-endian, bytes 16 to 23) are the folder's size.
  size=$(od -An -tu4 --endian=big -j16 -N8 "$icon" | tr -s ' ')
  [ "$size" = " $n $n" ] || fail "${n}x${n} icon is$size"
done

entry=$prefix/share/applications/zarvo.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx "Exec=$prefix/bin/zarvo %F" "$entry" || fail "the entry does not start the installed program"
grep -qx 'MimeType=application/x-zarvo-document;' "$entry" || fail "the entry does not open documents"

mime=$prefix/share/mime
[ -f "$mime/packages/zarvo.xml" ] || fail "no document type"
update-mime-database "$mime" || fail "update-mime-database"
[ -f "$mime/application/x-zarvo-document.xml" ] || fail "shared-mime-info did not take the type"
grep -q '^50:application/x-zarvo-document:\*\.zvsk$' "$mime/globs2" || fail "no .zvsk name rule"
grep -q 'application/x-zarvo-document' "$mime/magic" || fail "no magic rule"
grep -a -q 'ZVSK' "$mime/magic" || fail "the magic rule does not look for ZVSK"
# What a file manager sees (GLib's content types read that database): a document by its name, and
# by its first bytes under another name.
printf 'ZVSK\0\0\0\3' >"$work/document.bin"
printf 'text' >"$work/named.zvsk"
for f in document.bin named.zvsk; do
  type=$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS="$prefix/share:/usr/share" \
         gio info -a standard::content-type "$work/$f" | sed -n 's/^ *standard::content-type: //p')
  [ "$type" = application/x-zarvo-document ] || fail "$f is seen as $type"
done

# The installed program, with a home of its own so that no settings of the user are touched.
mkdir -p "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS="suppressions=$source/tests/lsan_suppressions.txt:print_suppressions=0"
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe QT_QPA_PLATFORM=xcb
unset VEMO_APPLICATION_DIR VEMO_RESOURCES_DIR
out=$(cd "$work" && "$source/tests/test_display.sh" own "-screen 0 1280x1024x24" "$prefix/bin/zarvo" --print-resources 2>&1) ||
  fail "the installed zarvo: $out"
grep -qx "resources: $prefix/share/zarvo" <<<"$out" || fail "resources not found installed: $out"
grep -qx 'brushes missing: 0' <<<"$out" || fail "brushes missing: $out"
grep -qx "help: $prefix/share/zarvo/Documentation.html" <<<"$out" || fail "help not found: $out"
echo "zarvo installed as a desktop program and started from there"

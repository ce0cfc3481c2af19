#!/usr/bin/env bash
# Installs the engine from the build tree to a temporary prefix, checks what landed there, that
# vemo_import links no windowing, sound or OpenGL library, then builds the programs of examples/
# against the installed engine twice (find_package, then pkg-config) and runs them: the reader on
# a container made by the installed vemo_import, the window under an Xvfb of its own and without
# a display.
#   engine_install_test.sh BUILD_DIR SOURCE_DIR CXX "CXXFLAGS"
set -euo pipefail
build=$1 source=$2 cxx=$3 flags=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/vemo-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }
# turns_with_time WHAT OUTPUT: the quad turned an eighth of a turn for each second it ran (within
# a fifth; the last frame is drawn a little before the time is taken), however many frames that was.
turns_with_time() {
  local line
  line=$(grep -E '^vemo_quad: [0-9]+ frames drawn in [0-9.]+ s, turned [0-9]+ degrees$' <<<"$2") ||
    fail "$1 printed: $2"
  awk '{ s = $6; d = $9; exit !(d >= 45 * s * 0.8 - 2 && d <= 45 * s * 1.2 + 2) }' <<<"$line" ||
    fail "$1 did not turn 45 degrees a second: $line"
}

cmake --install "$build" --prefix "$prefix" --component engine >"$work/install.log" || {
  cat "$work/install.log"; fail "cmake --install"; }

libdir=$(cd "$prefix" && ls -d lib*/cmake/Vemorix | head -n1 | cut -d/ -f1)
for f in include/vemorix/Core/VemoError.h include/vemorix/Stream/Database/VemoDataBase.h \
         include/vemorix/World/VemoWorld.h "$libdir/libvemorix_data.a" "$libdir/libvemorix.a" \
         "$libdir/cmake/Vemorix/VemorixConfig.cmake" "$libdir/cmake/Vemorix/VemorixConfigVersion.cmake" \
         "$libdir/cmake/Vemorix/VemorixTargets.cmake" "$libdir/pkgconfig/vemorix.pc" \
         "$libdir/pkgconfig/vemorix-data.pc" bin/vemo_import bin/vemo_fsdump; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
grep -q "^prefix=$prefix\$" "$prefix/$libdir/pkgconfig/vemorix.pc" || fail "vemorix.pc names another prefix"

# The data side starts without the desktop's libraries.
ldd "$prefix/bin/vemo_import" >"$work/ldd.txt"
if grep -E -i 'SDL|openal|libX11|libxcb|xkbcommon|libGL|libEGL|libOpenGL' "$work/ldd.txt"; then
  fail "vemo_import links a windowing, sound or OpenGL library"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS="suppressions=$source/tests/lsan_suppressions.txt:print_suppressions=0"
export ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe

"$prefix/bin/vemo_import" "$source/examples/quad.dxf" "$work/model.vfs" >"$work/import.txt" ||
  { cat "$work/import.txt"; fail "vemo_import"; }
"$prefix/bin/vemo_fsdump" "$work/model.vfs" >/dev/null || fail "vemo_fsdump"

# Through find_package.
cmake -S "$source/examples" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
      >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the examples"; }
cmake --build "$work/cmake" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the examples"; }

# Through pkg-config, with the compiler alone.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
mkdir -p "$work/pc"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags "$source/examples/vemo_shapes.cpp" -o "$work/pc/vemo_shapes" \
  $(pkg-config --cflags --libs vemorix-data) || fail "pkg-config build of vemo_shapes"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags "$source/examples/vemo_quad.cpp" -o "$work/pc/vemo_quad" \
  $(pkg-config --cflags --libs vemorix) || fail "pkg-config build of vemo_quad"

for dir in cmake pc; do
  out=$("$work/$dir/vemo_shapes" "$work/model.vfs") || fail "$dir/vemo_shapes: $out"
  grep -q '^shape [0-9]* "quad": 4 points, 1 polygons$' <<<"$out" || fail "$dir/vemo_shapes printed: $out"
  grep -q '^1 shape$' <<<"$out" || fail "$dir/vemo_shapes printed: $out"
  # Leak checking is off for the window alone, as for the X11 input test: SDL's x11 driver unloads
  # a system library at exit whose blocks LeakSanitizer then names by no library.
  out=$(ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 "$source/tests/test_display.sh" own "-screen 0 640x480x24" \
        "$work/$dir/vemo_quad" 30 2>&1) || fail "$dir/vemo_quad: $out"
  grep -q 'vemo_quad: 30 frames drawn' <<<"$out" || fail "$dir/vemo_quad printed: $out"
  turns_with_time "$dir/vemo_quad 30" "$out"
  # Without a frame count it runs until interrupted, turning at the same pace, given time for
  # many frames: it is interrupted once its window has shown and it has run three times what the
  # 30 frames took on this machine as it is loaded now, 6 seconds at least.
  wait=$(awk '/frames drawn in/ { s = 3 * $6 + 1; print (s < 6 ? 6 : int(s)) }' <<<"$out")
  # shellcheck disable=SC2016
  out=$(ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 "$source/tests/test_display.sh" own "-screen 0 640x480x24" \
        bash -c '"$1" 0 & quad=$!
                 timeout 120 xdotool search --sync --onlyvisible --name "^Vemorix quad$" >/dev/null
                 sleep "$2"; kill -TERM "$quad"; wait "$quad"' _ "$work/$dir/vemo_quad" "$wait" 2>&1) ||
    fail "$dir/vemo_quad 0: $out"
  grep -qE '^vemo_quad: [0-9]{2,} frames drawn' <<<"$out" || fail "$dir/vemo_quad 0 drew few frames: $out"
  turns_with_time "$dir/vemo_quad 0" "$out"
  # Without a display, none named or one that cannot be reached, it says so and fails instead of
  # drawing frames that no one sees.
  for display in "" ":65000"; do
    status=0
    out=$(DISPLAY=$display WAYLAND_DISPLAY= SDL_VIDEODRIVER= timeout 60 "$work/$dir/vemo_quad" 10 2>&1) || status=$?
    [ "$status" -eq 1 ] || fail "$dir/vemo_quad with DISPLAY=$display ended with status $status: $out"
    grep -q '^vemo_quad: no display could be opened: ' <<<"$out" || fail "$dir/vemo_quad with DISPLAY=$display printed: $out"
    if grep -q 'frames drawn' <<<"$out"; then fail "$dir/vemo_quad with DISPLAY=$display drew: $out"; fi
  done
  # Its arguments: --help answers with the usage; what is no frame count or an option it does not
  # know is refused with the usage, before any window opens.
  out=$("$work/$dir/vemo_quad" --help) || fail "$dir/vemo_quad --help ended with status $?"
  grep -q '^usage: vemo_quad \[FRAMES\]' <<<"$out" || fail "$dir/vemo_quad --help printed: $out"
  for args in abc 12abc -5 - --frames -x 99999999999999999999999 "1 2"; do
    status=0
    # shellcheck disable=SC2086
    out=$(DISPLAY= timeout 20 "$work/$dir/vemo_quad" $args 2>&1) || status=$?
    [ "$status" -eq 2 ] || fail "$dir/vemo_quad $args ended with status $status: $out"
    grep -q '^usage: vemo_quad \[FRAMES\]' <<<"$out" || fail "$dir/vemo_quad $args printed: $out"
  done
  # The shape lister the same way: --help, and an option it does not know refused with the usage;
  # after "--" a container whose name starts with "-" is read.
  out=$("$work/$dir/vemo_shapes" --help) || fail "$dir/vemo_shapes --help ended with status $?"
  grep -q '^usage: vemo_shapes \[--\] CONTAINER' <<<"$out" || fail "$dir/vemo_shapes --help printed: $out"
  for args in --bogus -x "a b"; do
    status=0
    # shellcheck disable=SC2086
    out=$("$work/$dir/vemo_shapes" $args 2>&1) || status=$?
    [ "$status" -eq 2 ] || fail "$dir/vemo_shapes $args ended with status $status: $out"
    grep -q '^usage: vemo_shapes \[--\] CONTAINER' <<<"$out" || fail "$dir/vemo_shapes $args printed: $out"
  done
  cp "$work/model.vfs" "$work/-model.vfs"
  out=$(cd "$work" && "$work/$dir/vemo_shapes" -- -model.vfs) || fail "$dir/vemo_shapes -- -model.vfs: $out"
  grep -q '^1 shape$' <<<"$out" || fail "$dir/vemo_shapes -- -model.vfs printed: $out"
done
echo "engine installed, examples built both ways and run"

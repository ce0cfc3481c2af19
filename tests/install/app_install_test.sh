#!/usr/bin/env bash
# Installs Zarvo from the build tree to a temporary prefix and checks it as a desktop would: the
# tree, the desktop entry (desktop-file-validate), the icon at every size, the document type
# (shared-mime-info builds its database from it and knows .zvsk files by name and by their first
# bytes), and that the installed program starts under an Xvfb of its own and finds its brushes
# and help in share/zarvo. The prefix holds a space. Then tools/install_app.sh installs from the
# build tree to a table of prefixes, as a user would name them: each one it takes gives an entry
# that GLib's loader (gio launch) loads and starts the installed program from, a relative one is
# taken from the caller's folder, and each one no entry can name (a trailing newline among them) is
# refused with nothing installed, before the system's packages are asked for.
#   app_install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/install prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A string value of a desktop entry as its text: \s, \n, \t, \r and \\ undone.
desktop_string() {
  local value=$1 text="" c i=0
  while [ "$i" -lt "${#value}" ]; do
    c=${value:i:1}
    if [ "$c" = '\' ]; then
      i=$((i + 1))
      case ${value:i:1} in
        s) c=' ' ;; n) c=$'\n' ;; t) c=$'\t' ;; r) c=$'\r' ;; '\') c='\' ;;
        *) return 1 ;;
      esac
    fi
    text+=$c
    i=$((i + 1))
  done
  printf '%s' "$text"
}

# The program an Exec value starts, read as a desktop would: the string value's escapes, then
# the first argument in double quotes, where ", `, $ and \ follow a backslash (and a percent sign
# has no meaning an install may rely on). Prints the program, a newline and the rest of the line.
exec_program() {
  local line program="" c i=1
  line=$(desktop_string "$1") || return 1
  [ "${line:0:1}" = '"' ] || return 1
  while [ "$i" -lt "${#line}" ]; do
    c=${line:i:1}
    case $c in
      '"') break ;;
      '\') i=$((i + 1)); c=${line:i:1}; case $c in '"' | '`' | '$' | '\') ;; *) return 1 ;; esac ;;
      '%' | '`' | '$') return 1 ;;
    esac
    program+=$c
    i=$((i + 1))
  done
  [ "${line:i:1}" = '"' ] || return 1
  printf '%s\n%s' "$program" "${line:i+1}"
}

# The installed entry under a prefix validates, and its Exec and TryExec name the installed
# program, which takes the files as %F.
check_entry() {
  local prefix=$1 entry=$1/share/applications/zarvo.desktop exec parsed program tryexec
  [ -f "$entry" ] || fail "no desktop entry under $prefix"
  desktop-file-validate "$entry" || fail "desktop-file-validate under $prefix"
  exec=$(sed -n 's/^Exec=//p' "$entry")
  parsed=$(exec_program "$exec") || fail "the entry's Exec cannot be read: $exec"
  program=${parsed%%$'\n'*}
  [ "$program" = "$prefix/bin/zarvo" ] || fail "the entry starts $program, not $prefix/bin/zarvo"
  [ -x "$program" ] || fail "the entry's program is not there: $program"
  [ "${parsed#*$'\n'}" = " %F" ] || fail "the entry does not pass the files: $exec"
  tryexec=$(desktop_string "$(sed -n 's/^TryExec=//p' "$entry")") || fail "the entry's TryExec cannot be read"
  [ "$tryexec" = "$prefix/bin/zarvo" ] || fail "the entry tries $tryexec, not $prefix/bin/zarvo"
}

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
check_entry "$prefix"
grep -qx 'MimeType=application/x-zarvo-document;' "$entry" || fail "the entry does not open documents"
# cmake --install alone puts a relative prefix under the current folder; the entry names it so.
(cd "$work" && cmake --install "$build" --prefix relative --component app) >"$work/install-relative.log" || {
  cat "$work/install-relative.log"; fail "cmake --install to a relative prefix"; }
check_entry "$work/relative"
rm -rf "$work/relative"
# cmake --install alone refuses a prefix no entry can name before it installs anything.
bad=$work/100%
if cmake --install "$build" --prefix "$bad" --component app >"$work/install-bad.log" 2>&1; then
  fail "the install to a prefix with a percent sign succeeded"
fi
tr -s ' \n' '  ' <"$work/install-bad.log" | grep -q 'No desktop entry can name a program installed in' || {
  cat "$work/install-bad.log"; fail "the refused install does not say why"; }
[ ! -e "$bad" ] || fail "the refused install left files in $bad"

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
# The entry under a prefix as GLib's loader takes it: gio launch loads it and starts the program
# it names, which here is swapped for one that only writes down the path it was started as.
launches() {
  local prefix=$1 program=$1/bin/zarvo i
  rm -f "$work/launched"
  printf '#!/bin/sh\nprintf %%s "$0" >"%s/launching" && mv "%s/launching" "%s/launched"\n' \
    "$work" "$work" "$work" >"$program"
  gio launch "$prefix/share/applications/zarvo.desktop" || fail "gio launch does not load the entry under $prefix"
  for i in $(seq 200); do
    [ -f "$work/launched" ] && break
    sleep 0.1
  done
  [ -f "$work/launched" ] || fail "gio launch did not start the program under $prefix"
  [ "$(cat "$work/launched")" = "$program" ] || fail "gio launch started $(cat "$work/launched"), not $program"
}

# The last lines of an install outside the data folders the desktop searches (the test's own
# home is elsewhere) promise no menu entry, and give the line that makes the menu show it: with
# the XDG_DATA_DIRS it sets, read by sh as ~/.profile is, GLib finds the program for its
# documents. $1 the prefix.
found_with_the_line_given() {
  local line found
  if grep -q "or from the desktop's menu" "$work/case.log"; then
    cat "$work/case.log"; fail "the install in $1, outside the desktop's data folders, promises its menu"
  fi
  line=$(grep '^export XDG_DATA_DIRS=' "$work/case.log") || {
    cat "$work/case.log"; fail "the install in $1 does not say how to make the desktop's menu show it"; }
  found=$(sh -c "$line"' && exec gio mime application/x-zarvo-document' 2>&1) || true
  grep -q 'zarvo\.desktop' <<<"$found" ||
    fail "with $line, the desktop does not find the program installed in $1: $found"
}

# The command the install's last lines give to start the program, pasted into a shell as it is,
# is the installed program, whatever the prefix holds (spaces, quotes, a dollar). $1 the prefix.
started_as_said() {
  local prefix=$1 line command
  line=$(grep -o 'start it as .*' "$work/case.log" | head -n 1) || {
    cat "$work/case.log"; fail "the install in $1 does not say how to start it"; }
  command=${line#start it as }
  command=${command% or from the desktop\'s menu).}
  command=${command%.}
  # Split as the shell would, without running anything it might hold.
  python3 -c 'import shlex, sys; sys.exit(shlex.split(sys.argv[1]) != [sys.argv[2]])' \
    "$command" "$prefix/bin/zarvo" 2>/dev/null || {
    cat "$work/case.log"; fail "the install in $1 says to start it as $command, which is not $1/bin/zarvo"; }
}

# Where a package of the system is asked for (dpkg-query, apt-get, sudo), the call is written down
# and fails: tools/install_app.sh without --from installs the packages first. $packages holds
# these alone; $nocmake, with them, a PATH without cmake, as on a machine they are not installed
# on yet.
packages=$work/packages-path nocmake=$work/no-cmake-path
mkdir -p "$packages" "$nocmake"
for tool in dpkg-query apt-get sudo; do
  printf '#!/bin/sh\necho "$0 $*" >>"%s/packages-asked"\nexit 1\n' "$work" >"$packages/$tool"
  chmod +x "$packages/$tool"
done
for tool in bash dirname iconv; do ln -s "$(command -v "$tool")" "$nocmake/$tool"; done

# tools/install_app.sh without --from, from the folder, with the PATH given: its status (the log
# in $work/case.log), the calls for packages in $work/packages-asked.
install_without_build() {
  local caller=$1 given=$2 path=$3 status=0
  rm -f "$work/packages-asked"
  (cd "$caller" && PATH=$path "$source/tools/install_app.sh" "$given") >"$work/case.log" 2>&1 || status=$?
  return "$status"
}

# A refusal of the install is one plain line: none of CMake's "CMake Error at" and call-stack
# lines, and no control character of the prefix printed raw. $1 names the case.
one_plain_line() {
  [ "$(wc -l <"$work/case.log")" -eq 1 ] || { cat "$work/case.log"; fail "the refusal of $1 is not one line"; }
  if grep -q -e 'CMake Error' -e 'Call Stack' "$work/case.log"; then cat "$work/case.log"; fail "CMake's words in the refusal of $1"; fi
  if LC_ALL=C grep -q $'[\001-\011\013-\037\177]' "$work/case.log"; then
    fail "a raw control character in the refusal of $1: $(od -c "$work/case.log")"
  fi
}

# tools/install_app.sh PREFIX, called from a folder of its own, with the prefix absolute in it or
# relative to it: a prefix it takes is installed there and its entry loads; one it refuses gives
# a message and leaves the folder empty, and the system's packages are not asked for, whether
# cmake or, cmake not installed yet, the shell judges the prefix.
install_case() {
  local verdict=$1 form=$2 name=$3 caller given status
  caller=$(mktemp -d "$work/caller-XXXXXX")
  given=$name
  [ "$form" = relative ] || given=$caller/$name
  status=0
  # In the C locale, as a login without a UTF-8 locale runs it: the lines it prints hold for any.
  (cd "$caller" && LC_ALL=C "$source/tools/install_app.sh" --from "$build" "$given") >"$work/case.log" 2>&1 ||
    status=$?
  if [ "$verdict" = takes ]; then
    [ "$status" -eq 0 ] || { cat "$work/case.log"; fail "install_app.sh refused $given"; }
    check_entry "$caller/$name"
    launches "$caller/$name"
    found_with_the_line_given "$caller/$name"
    started_as_said "$caller/$name"
    # Judged by the shell, without cmake, the prefix is taken too: the packages come next.
    install_without_build "$caller" "$given" "$nocmake:$packages" || true
    [ -e "$work/packages-asked" ] || { cat "$work/case.log"; fail "install_app.sh without cmake refused $given"; }
  else
    [ "$status" -ne 0 ] || fail "install_app.sh took $given"
    grep -q 'No desktop entry can name a program installed in' "$work/case.log" || {
      cat "$work/case.log"; fail "install_app.sh does not say why it refuses $given"; }
    one_plain_line "$given"
    [ -z "$(ls -A "$caller")" ] || fail "install_app.sh refused $given but installed in $caller: $(ls -A "$caller")"
    for path in "$packages:$PATH" "$nocmake:$packages"; do
      if install_without_build "$caller" "$given" "$path"; then fail "install_app.sh took $given (PATH=$path)"; fi
      [ ! -e "$work/packages-asked" ] ||
        fail "install_app.sh asked for packages for $given (PATH=$path): $(cat "$work/packages-asked")"
      grep -q 'No desktop entry can name a program installed in' "$work/case.log" || {
        cat "$work/case.log"; fail "install_app.sh does not say why it refuses $given (PATH=$path)"; }
      one_plain_line "$given (PATH=$path)"
      [ -z "$(ls -A "$caller")" ] || fail "install_app.sh refused $given but left in $caller: $(ls -A "$caller")"
    done
  fi
  rm -rf "$caller"
}
install_case takes absolute plain
install_case takes relative relative/prefix
install_case takes absolute "with spaces"
install_case takes absolute "q \"odd\" \$HOME \`date\` 'x' ~ ; & | * ? # ( ) < >"
install_case takes absolute $'caf\xc3\xa9'
install_case refuses absolute "100%"
install_case refuses relative "x %F"
install_case refuses absolute 'back\slash'
install_case refuses absolute $'latin\xe9'
install_case refuses absolute $'new\nline'
install_case refuses absolute $'trailing\n'
install_case refuses relative $'relative\n\n'
install_case refuses absolute $'tab\tx'
install_case refuses relative $'bell\001'
install_case takes relative ./-dash
# Into a prefix among the data folders the desktop searches, the menu shows it at once: the last
# line says so, and asks for nothing more.
inside=$work/home/.local
env -u XDG_DATA_HOME "$source/tools/install_app.sh" --from "$build" "$inside" >"$work/case.log" 2>&1 || {
  cat "$work/case.log"; fail "install_app.sh refused $inside"; }
tail -n 1 "$work/case.log" | grep -q "from the desktop's menu" || {
  cat "$work/case.log"; fail "the install in $inside does not name the desktop's menu"; }
if grep -q 'XDG_DATA_DIRS=' "$work/case.log"; then cat "$work/case.log"; fail "the install in $inside asks for XDG_DATA_DIRS"; fi
rm -rf "$inside"
# The control characters are named as escapes in the line, which shows where they are.
install_without_build "$work" "$work"$'/new\nline\001' "$packages:$PATH" || true
grep -qF "\"$work/new\\nline\\x01\"" "$work/case.log" || { cat "$work/case.log"; fail "the prefix is not shown escaped"; }

# The shell judges a prefix as cmake does, by RFC 3629's UTF-8 (no code point beyond U+10FFFF, no
# surrogate, no overlong form): the same verdict and the same line, without cmake and with it.
# Each case: takes or refuses, then the bytes after "utf8-".
while read -r verdict bytes; do
  given=$work/utf8-$(printf "$bytes")
  lines=()
  for path in "$packages:$PATH" "$nocmake:$packages"; do
    if [ "$verdict" = takes ]; then
      # Taken, the prefix is installed into from a build tree that is not there, which fails.
      if (cd "$work" && PATH=$path "$source/tools/install_app.sh" --from "$work/no-build" "$given") >"$work/case.log" 2>&1
      then fail "install_app.sh installed from no build tree"; fi
      grep -q '^Zarvo could not be installed in' "$work/case.log" || {
        cat "$work/case.log"; fail "install_app.sh refused utf8-$bytes (PATH=$path)"; }
    else
      if install_without_build "$work" "$given" "$path"; then fail "install_app.sh ended well without packages"; fi
      [ ! -e "$work/packages-asked" ] || fail "install_app.sh asked for packages for utf8-$bytes (PATH=$path)"
      grep -q 'it is not UTF-8 text' "$work/case.log" || { cat "$work/case.log"; fail "utf8-$bytes refused otherwise"; }
      one_plain_line "utf8-$bytes (PATH=$path)"
      lines+=("$(cat "$work/case.log")")
    fi
  done
  [ "$verdict" = takes ] || [ "${lines[0]}" = "${lines[1]}" ] || fail "cmake and the shell say otherwise: ${lines[*]}"
  if compgen -G "$work/utf8-*" >/dev/null; then fail "a folder was made for utf8-$bytes"; fi
done <<'CASES'
takes \xc2\x80
takes \xdf\xbf
takes \xe0\xa0\x80
takes \xed\x9f\xbf
takes \xee\x80\x80
takes \xef\xbf\xbf
takes \xf0\x90\x80\x80
takes \xf0\x9f\x8e\xa8
takes \xf3\xbf\xbf\xbf
takes \xf4\x8f\xbf\xbf
refuses \xf4\x90\x80\x80
refuses \xf4\xbf\xbf\xbf
refuses \xf5\x80\x80\x80
refuses \xf7\xbf\xbf\xbf
refuses \xf8\x88\x80\x80\x80
refuses \xfc\x84\x80\x80\x80\x80
refuses \xfe
refuses \xff
refuses \xc0\x80
refuses \xc1\xbf
refuses \xe0\x80\x80
refuses \xe0\x9f\xbf
refuses \xed\xa0\x80
refuses \xed\xbf\xbf
refuses \xf0\x80\x80\x80
refuses \xf0\x8f\xbf\xbf
refuses \x80
refuses \xbf
refuses \xe2\x82
refuses \xf0\x9f\x98
refuses \xc3
refuses \xc3(
refuses \xe2\x82\xac\x80
CASES

# tools/$script (install_app.sh unless set) with these arguments from the folder $work/options,
# with the PATH given: its status; its output in $work/options.out and .err, the calls for
# packages in packages-asked.
install_with_arguments() {
  local path=$1 status=0
  shift
  rm -rf "$work/options" "$work/packages-asked"
  mkdir "$work/options"
  (cd "$work/options" && PATH=$path "$source/tools/${script:-install_app.sh}" "$@") >"$work/options.out" \
    2>"$work/options.err" || status=$?
  return "$status"
}
# --help and -h print how to call the script and end, wherever they stand; any other option but
# --from, and any argument after the prefix, is refused with the usage and status 2. Either way
# nothing is asked of the system and nothing is installed.
for path in "$packages:$PATH" "$nocmake:$packages"; do
  for arguments in "--help" "-h" "--from $build --help" "-h prefix"; do
    # shellcheck disable=SC2086
    install_with_arguments "$path" $arguments || fail "install_app.sh $arguments ended with $? (PATH=$path)"
    grep -q '^usage: tools/install_app.sh \[--from BUILD_DIR\] \[PREFIX\]$' "$work/options.out" || {
      cat "$work/options.out" "$work/options.err"; fail "install_app.sh $arguments printed no usage"; }
    [ ! -s "$work/options.err" ] || { cat "$work/options.err"; fail "install_app.sh $arguments wrote on stderr"; }
    [ ! -e "$work/packages-asked" ] || fail "install_app.sh $arguments asked for packages"
    [ -z "$(ls -A "$work/options")" ] || fail "install_app.sh $arguments made $(ls -A "$work/options")"
  done
  for arguments in "--bogus" "-x" "--prefix=there" "-" "--from" "--from $build --bogus" "there extra" \
                   "there --from $build" "--from $build there extra" "--from $build --from $build there"; do
    status=0
    # shellcheck disable=SC2086
    install_with_arguments "$path" $arguments || status=$?
    [ "$status" -eq 2 ] || { cat "$work/options.err"; fail "install_app.sh $arguments ended with $status (PATH=$path)"; }
    grep -q '^usage: tools/install_app.sh \[--from BUILD_DIR\] \[PREFIX\]$' "$work/options.err" || {
      cat "$work/options.err"; fail "install_app.sh $arguments did not give the usage on stderr"; }
    [ ! -s "$work/options.out" ] || { cat "$work/options.out"; fail "install_app.sh $arguments wrote on stdout"; }
    [ ! -e "$work/packages-asked" ] || fail "install_app.sh $arguments asked for packages (PATH=$path)"
    [ -z "$(ls -A "$work/options")" ] || fail "install_app.sh $arguments made $(ls -A "$work/options")"
  done
done
# $script refuses the arguments (one string, split at spaces) with its usage and status 2,
# before asking for any package.
expect_refused() {
  local status=0
  # shellcheck disable=SC2086
  install_with_arguments "$packages:$PATH" $1 || status=$?
  [ "$status" -eq 2 ] || { cat "$work/options.err"; fail "$script $1 ended with $status"; }
  grep -q "^usage: tools/$script" "$work/options.err" || { cat "$work/options.err"; fail "$script $1 gave no usage"; }
  [ ! -e "$work/packages-asked" ] || fail "$script $1 asked for packages"
}
# The scripts install_app.sh starts from, which ask for the system's packages themselves, take
# --help the same way, and refuse what they do not know before asking.
for script in install_deps.sh run_tests.sh; do
  install_with_arguments "$packages:$PATH" --help || fail "$script --help ended with $?"
  grep -q "^usage: tools/$script" "$work/options.out" || { cat "$work/options.out"; fail "$script --help printed no usage"; }
  [ ! -e "$work/packages-asked" ] || fail "$script --help asked for packages"
  refused=("--bogus" "-x" "extra")
  [ "$script" = run_tests.sh ] || refused+=("--bench extra")
  for arguments in "${refused[@]}"; do
    expect_refused "$arguments"
  done
done
unset script
# The scripts that start the application and the benchmarks answer --help before installing or
# building anything; the benchmark script takes only Google Benchmark's options.
for script in run_app.sh run_benchmarks.sh; do
  for arguments in --help -h; do
    install_with_arguments "$packages:$PATH" $arguments || fail "$script $arguments ended with $?"
    grep -q "^usage: tools/$script" "$work/options.out" || { cat "$work/options.out"; fail "$script $arguments printed no usage"; }
    [ ! -e "$work/packages-asked" ] || fail "$script $arguments asked for packages"
  done
done
script=run_benchmarks.sh
for arguments in "--bogus" "extra" "--benchmark_filter" "--benchmark_filter=Dabs --bogus"; do
  expect_refused "$arguments"
done
unset script

# An entry that is not UTF-8 fails the install, although desktop-file-validate only warns.
printf '[Desktop Entry]\nType=Application\nName=Cafe\nExec=@EXEC_PROGRAM@ caf\xe9\n' >"$work/latin1.desktop.in"
cmake -S "$source/tests/install/desktop_entry" -B "$work/entry-build" -D "VEMO_SOURCE_DIR=$source" \
      -D "ENTRY_TEMPLATE=$work/latin1.desktop.in" >"$work/entry.log" 2>&1 || {
  cat "$work/entry.log"; fail "the desktop entry project does not configure"; }
if cmake --install "$work/entry-build" --prefix "$work/entry" >"$work/entry.log" 2>&1; then
  fail "an entry that is not UTF-8 was installed"
fi
grep -q 'The desktop entry written is not valid' "$work/entry.log" || {
  cat "$work/entry.log"; fail "the failed install does not name the entry"; }
echo "zarvo installed as a desktop program and started from there, and from entries gio loads"

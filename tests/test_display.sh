#!/usr/bin/env bash
# The X displays the tests run on, so that `ctest` needs no display of its own.
#
#   test_display.sh start STATE           starts the test run's Xvfb and records it in STATE
#   test_display.sh stop STATE            ends it
#   test_display.sh run STATE PROGRAM...  runs PROGRAM on it (on the inherited display when
#                                         none is recorded, as when tests are listed at build time)
#   test_display.sh own "XVFB ARGS" PROGRAM...
#                                         runs PROGRAM on an Xvfb of its own, ended afterwards
#
# Xvfb picks a free display number itself (-displayfd), so servers started at the same moment by
# parallel tests or by other test runs never take the same number, and it says so only once
# clients can connect. -noreset: the server would otherwise restart whenever its last client
# leaves, and refuse the tests that connect in that moment.
set -euo pipefail

readonly screen_args="-noreset -nolisten tcp -screen 0 1280x1024x24"
# A server left behind by an aborted run ends by itself after this long.
readonly server_lifetime=3h

# start_server FOLDER ARGS...: starts Xvfb with ARGS, records its display number in
# FOLDER/display and its process in FOLDER/pid.
start_server() {
    local folder=$1
    shift
    mkdir -p "$folder"
    rm -f "$folder/display" "$folder/pid" "$folder/displayfd"
    mkfifo "$folder/displayfd"
    # The server's output goes to a log, not to the test's: CTest waits until every process that
    # holds a test's output has ended.
    timeout "$server_lifetime" Xvfb -displayfd 3 "$@" 3>"$folder/displayfd" \
        </dev/null >"$folder/xvfb.log" 2>&1 &
    echo $! >"$folder/pid"
    # Xvfb writes the number once it accepts clients; it closes the pipe unwritten if it fails.
    local number=""
    read -r number <"$folder/displayfd" || true
    rm -f "$folder/displayfd"
    if [[ ! $number =~ ^[0-9]+$ ]]; then
        echo "Xvfb did not start:" >&2
        cat "$folder/xvfb.log" >&2
        return 1
    fi
    echo "$number" >"$folder/display"
}

stop_server() {
    local folder=$1
    if [[ -r $folder/pid ]]; then
        kill "$(cat "$folder/pid")" 2>/dev/null || true
    fi
    rm -f "$folder/display" "$folder/pid"
}

command=$1
shift
case $command in
start)
    state=$1
    stop_server "$state"  # the server of an aborted run
    # shellcheck disable=SC2086
    start_server "$state" $screen_args
    echo "Tests run on display :$(cat "$state/display")"
    ;;
stop)
    stop_server "$1"
    ;;
run)
    state=$1
    shift
    if [[ -r $state/display ]]; then
        export DISPLAY=":$(cat "$state/display")"
    fi
    exec "$@"
    ;;
own)
    server_args=$1
    shift
    folder=$(mktemp -d "${TMPDIR:-/tmp}/vemo-xvfb-XXXXXX")
    trap 'stop_server "$folder"; rm -rf "$folder"' EXIT
    # shellcheck disable=SC2086
    start_server "$folder" $server_args
    DISPLAY=":$(cat "$folder/display")" "$@"
    ;;
*)
    echo "usage: $0 start STATE | stop STATE | run STATE PROGRAM... | own \"XVFB ARGS\" PROGRAM..." >&2
    exit 2
    ;;
esac

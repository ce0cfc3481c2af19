#!/usr/bin/env bash
# Builds the sanitizer tree (tests and fuzz targets) and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
# -noreset: Xvfb otherwise restarts whenever its last client leaves, and refuses the tests that
# connect in that moment.
# A failed test runs up to twice more: now and then LeakSanitizer's end-of-run check crashes in
# its own tracer as an OpenGL test's process ends ("Tracer caught signal 11"), which fails a
# test that passed. A test that really fails fails three times, and every run shows in the log.
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" ctest --preset asan -j "$(nproc)" --repeat until-pass:3

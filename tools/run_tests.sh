#!/usr/bin/env bash
# Builds the sanitizer tree (tests and fuzz targets) and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset asan -j "$(nproc)"

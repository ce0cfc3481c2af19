#!/usr/bin/env bash
# Builds the sanitizer tree (tests and fuzz targets) and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
# Every test runs once; the tests start the X server they draw on themselves.
ctest --preset asan -j "$(nproc)"

#!/usr/bin/env bash
# Builds the sanitizer tree (tests and fuzz targets) and runs every test headless.
set -euo pipefail
usage() {
  echo "usage: tools/run_tests.sh"
  echo "Installs what is missing (apt-get), builds the sanitizer tree and runs every test headless."
}
# Nothing is installed or built for an argument it does not know.
case "$*" in
  "") ;;
  -h | --help) usage; exit 0 ;;
  *) echo "tools/run_tests.sh: unexpected arguments: $*" >&2; usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
# Every test runs once; the tests start the X server they draw on themselves.
ctest --preset asan -j "$(nproc)"

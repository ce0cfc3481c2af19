#!/usr/bin/env bash
# Builds the engine and the painting application, then starts the application.
set -euo pipefail
usage() {
  echo "usage: tools/run_app.sh [ZARVO_ARGUMENTS...]"
  echo "Installs what is missing (apt-get), builds the painting application and starts it;"
  echo "the arguments go to zarvo as they stand (build/app/app/zarvo --help lists them)."
}
# Help is answered before anything is installed or built.
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset app >/dev/null
cmake --build --preset app
if [ -x build/app/app/zarvo ]; then
  exec build/app/app/zarvo "$@"
fi
echo "The engine is built; the painting application (Zarvo) is not built yet."

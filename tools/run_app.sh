#!/usr/bin/env bash
# Builds the engine and the painting application, then starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset app >/dev/null
cmake --build --preset app
if [ -x build/app/app/zarvo ]; then
  exec build/app/app/zarvo "$@"
fi
echo "The engine is built; the painting application (Zarvo) is not built yet."

#!/usr/bin/env bash
# Sets up, builds and starts the application on the shipped defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display is available: run it under a virtual X server with 'xvfb-run -a bash tools/run.sh'." >&2
  exit 1
fi
exec ./build/selvane-bible "$@"

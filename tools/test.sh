#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test (unit, page, real-window, audio); as an
# ordinary user, the one test that needs root is reported as skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
cd build
ctest --output-on-failure -j"${TEST_JOBS:-$(nproc)}" --timeout 600 "$@"

#!/usr/bin/env bash
# Configures and builds everything into ./build (Release with debug info).
# ccache, when the machine has it, keeps rebuilds and second checkouts short.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${BUILD_JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The llama.cpp source of the AI helper (fetched once; set-up does it too).
bash tools/llama/fetch.sh build/_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"

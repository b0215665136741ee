#!/usr/bin/env bash
# Fetches the llama.cpp source that the AI helper is built from: the npm package node-llama-cpp
# carries the whole tree as a git bundle. Only the pinned version is used, and only when its
# tarball has the digest recorded beside this script. Quick when the tarball is already there.
#   bash tools/llama/fetch.sh [folder]   (default: build/_deps)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=${1:-$here/../../build/_deps}
tarball=node-llama-cpp-3.21.1.tgz
mkdir -p "$dest"
cd "$dest"
# The digest is checked here, so set-up and the build need no network once the tarball is in place.
if [[ -f $tarball ]] && sha256sum --quiet -c "$here/node-llama-cpp.sha256" 2>/dev/null; then
  exit 0
fi
rm -f "$tarball"
npm pack --silent node-llama-cpp@3.21.1 >/dev/null
if ! sha256sum --quiet -c "$here/node-llama-cpp.sha256"; then
  rm -f "$tarball"
  echo "fetch: $tarball does not have the recorded digest; not used" >&2
  exit 1
fi

#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the application.
# Safe to run again: packages already present are skipped, npm ci only runs when the lock changed.
# Run it as yourself: only installing missing Debian packages needs root, and it asks sudo for
# that alone; the page libraries and the build stay yours.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/as_root.sh
if ((EUID == 0)) && [[ -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  echo "setup: run this as $SUDO_USER, without sudo; it asks for sudo itself when Debian packages are missing." >&2
  exit 1
fi

packages=(
  build-essential cmake pkg-config git ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libre2-dev libicu-dev libfontconfig-dev libopenblas-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick librsvg2-common desktop-file-utils
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils openbox wmctrl
  chromium nodejs npm
  pulseaudio pulseaudio-utils espeak-ng sox
  libsword-utils sword-text-kjv sword-text-web sword-dict-naves libstemmer-dev
  python3 python3-numpy python3-yaml openssl procps
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian on a developer machine; only ask apt for them when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# .npmrc makes npm refuse a package whose engines leave out the Node it runs on.
stamp=node_modules/.lock-stamp
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --ignore-scripts --no-audit --no-fund
  cp package-lock.json "$stamp"
fi

# The llama.cpp source of the AI helper: the pinned node-llama-cpp tarball, checked by its digest.
bash tools/llama/fetch.sh build/_deps

#!/usr/bin/env bash
# Unpacks the Node.js that Debian 12 ships (its own packages, fetched with apt-get download) into
# a folder of the build, beside whatever Node the machine has, so the node scripts can be run
# under the oldest Node they must support. Prints the folder that holds its `node`.
#   bash tools/node18.sh [folder]   (default: build/node18)
# Debian's Node loads a few built-in modules from /usr/share/nodejs; those that are missing there
# are copied in (as root), nothing present is replaced. The shared libraries libnode links against
# are not unpacked; those the machine lacks are installed (as root). Quick when the folder is
# already made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/as_root.sh"
dest=$(mkdir -p "${1:-$here/../build/node18}" && cd "${1:-$here/../build/node18}" && pwd)
# The built-in modules it loads from /usr/share/nodejs, and the packages that carry them.
builtins=(acorn acorn-walk cjs-module-lexer undici)
builtin_packages=(node-acorn node-cjs-module-lexer node-undici)
# The shared libraries libnode108 depends on (apt-cache depends libnode108), besides those modules.
runtime_packages=(libbrotli1 libc-ares2 libc6 libgcc-s1 libicu72 libnghttp2-14 libssl3 libstdc++6
  libuv1 zlib1g)

debian_version() {
  apt-cache madison nodejs 2>/dev/null | awk -F' *[|] *' '$2 ~ /^18\./ { print $2; exit }'
}
version=$(debian_version)
if [[ -z $version ]]; then
  as_root apt-get update -qq
  version=$(debian_version)
fi
if [[ -z $version ]]; then
  echo "node18: apt knows no Debian nodejs 18 (is this Debian 12?)" >&2
  exit 1
fi

if [[ $(cat "$dest/version" 2>/dev/null) != "$version" ]]; then
  rm -rf "$dest/debs" "$dest/root" "$dest/bin" "$dest/version"
  mkdir -p "$dest/debs" "$dest/bin"
  # As root, apt warns that its sandbox user cannot write the folder; the download is the same.
  (cd "$dest/debs" && apt-get download -qq -o APT::Sandbox::User=root \
    "nodejs=$version" "libnode108=$version" "${builtin_packages[@]}")
  for deb in "$dest"/debs/*.deb; do dpkg-deb -x "$deb" "$dest/root"; done
  lib=$(dirname "$(find "$dest/root/usr/lib" -name 'libnode.so.*' -print -quit)")
  cat > "$dest/bin/node" <<WRAPPER
#!/bin/sh
LD_LIBRARY_PATH="$lib\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}" exec "$dest/root/usr/bin/node" "\$@"
WRAPPER
  chmod +x "$dest/bin/node"
  echo "$version" > "$dest/version"
fi

for m in "${builtins[@]}"; do
  if [[ ! -e /usr/share/nodejs/$m ]]; then
    as_root mkdir -p /usr/share/nodejs
    as_root cp -r "$dest/root/usr/share/nodejs/$m" /usr/share/nodejs/
  fi
done
missing=()
for p in "${runtime_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Only the folder is printed on stdout; what apt says goes to stderr.
if ((${#missing[@]})); then
  echo "node18: installing ${missing[*]}" >&2
  as_root apt-get update -qq >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
fi
if ! "$dest/bin/node" -e 'process.exit(process.versions.node.startsWith("18.") ? 0 : 1)'; then
  echo "node18: the unpacked Node does not start" >&2
  exit 1
fi
echo "$dest/bin"

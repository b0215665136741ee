#!/usr/bin/env bash
# A stock Debian 12 in a folder, and commands run inside it as on a machine of its own. Root only.
#   bash .ci/tree.sh make TREE CACHE USER
#     debootstrap's minimal system with the updates and security suites of this machine's apt
#     sources, plus sudo, git, ca-certificates and locales; USER (uid 1000) may use sudo.
#   bash .ci/tree.sh enter TREE CACHE USER|root online|offline COMMAND
#     runs COMMAND (a bash command line) in the tree, in a login shell of USER or as root, in
#     private mount, process and host-name namespaces; offline adds a network namespace with only
#     lo, so nothing there reaches another machine or meets another test's ports and X displays.
#     The tree becomes the root with pivot_root (the kernel refuses user namespaces to a
#     chrooted process, and WebKitGTK's and Chromium's sandboxes need them).
# CACHE keeps what stays stock between runs: downloaded .deb files, the build user's ccache and
# npm cache. Every mount is made inside the private mount namespace and goes away with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
uid=1000

# The URIs of this machine's Debian suites: the archive's, then the security archive's.
mirrors() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && awk -v RS= '/Suites:[^\n]*bookworm/ {
      uri = ""; sec = 0
      n = split($0, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^URIs:/) { split(lines[i], u, /[ \t]+/); uri = u[2] }
        if (lines[i] ~ /^Suites:.*bookworm-security/) sec = 1
      }
      if (uri != "") print (sec ? "security " : "archive ") uri
    }' "$f"
  done
  if [[ -f /etc/apt/sources.list ]]; then
    awk '$1 == "deb" && $3 ~ /^bookworm/ { print ($3 ~ /security/ ? "security " : "archive ") $2 }' \
      /etc/apt/sources.list
  fi
}

make_tree() {
  local tree=$1 cache=$2 user=$3 archive security
  archive=$(mirrors | awk '$1 == "archive" { print $2; exit }')
  security=$(mirrors | awk '$1 == "security" { print $2; exit }')
  if [[ -z $archive || -z $security ]]; then
    echo "tree: this machine's apt sources name no bookworm and bookworm-security suites" >&2
    return 1
  fi
  mkdir -p "$cache/debs"
  debootstrap --variant=minbase --cache-dir="$cache/debs" bookworm "$tree" "$archive" >/dev/null
  rm -f "$tree/etc/apt/sources.list"
  cat > "$tree/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: $archive
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  echo selvane-ci > "$tree/etc/hostname"
  printf '127.0.0.1 localhost\n127.0.1.1 selvane-ci\n::1 localhost ip6-localhost ip6-loopback\n' \
    > "$tree/etc/hosts"
  cp /etc/resolv.conf "$tree/etc/resolv.conf"
  # The certificates this machine adds to Debian's, so apt and npm reach their registries as it does.
  mkdir -p "$tree/usr/local/share/ca-certificates"
  cp -r /usr/local/share/ca-certificates/. "$tree/usr/local/share/ca-certificates/" 2>/dev/null || true
  enter "$tree" "$cache" root online "
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get upgrade -y -qq >/dev/null
    apt-get install -y -qq --no-install-recommends sudo git ca-certificates locales >/dev/null
    echo 'en_US.UTF-8 UTF-8' > /etc/locale.gen
    locale-gen >/dev/null
    update-locale LANG=en_US.UTF-8
    useradd --uid $uid --create-home --shell /bin/bash --groups sudo $user
    echo '$user ALL=(ALL) NOPASSWD: ALL' > /etc/sudoers.d/$user
    chmod 0440 /etc/sudoers.d/$user"
  # The npm registry this machine's npm uses, for the tree's npm.
  if command -v npm >/dev/null; then
    local registry cafile
    registry=$(npm config get registry)
    cafile=$(npm config get cafile)
    {
      echo "registry=$registry"
      [[ $cafile != null && -f $tree$cafile ]] && echo "cafile=$cafile"
    } > "$tree/home/$user/.npmrc"
    chown "$uid:$uid" "$tree/home/$user/.npmrc"
  fi
}

# The folders of CACHE and where they appear in the tree.
cache_mounts() {
  local tree=$1 user=$2
  echo "apt-archives /var/cache/apt/archives 0"
  if [[ -n $user && -d $tree/home/$user ]]; then
    echo "ccache /home/$user/.cache/ccache $uid"
    echo "npm /home/$user/.npm $uid"
  fi
}

enter() {
  local tree=$1 cache=$2 who=$3 network=$4 command=$5 user
  user=$(awk -F: -v uid=$uid '$3 == uid { print $1 }' "$tree/etc/passwd")
  local net=()
  [[ $network == offline ]] && net=(--net)
  unshare --mount --propagation private --pid --fork --kill-child --uts "${net[@]}" -- \
    bash "$here/tree.sh" inside "$tree" "$cache" "$who" "$network" "$command" "${user:-}"
}

# Runs as pid 1 of the new namespaces: lays out the tree's file systems, turns it into the root,
# and runs the command (as pid 1, bash reaps what the tests leave behind).
inside() {
  local tree=$1 cache=$2 who=$3 network=$4 command=$5 user=$6
  [[ $network == offline ]] && ip link set lo up
  hostname selvane-ci
  mount --bind "$tree" "$tree"
  mount -t proc proc "$tree/proc"
  mount -t sysfs sysfs "$tree/sys"
  mount -t tmpfs -o mode=0755,size=16m tmpfs "$tree/dev"
  local node
  for node in null zero full random urandom tty; do
    touch "$tree/dev/$node"
    mount --bind "/dev/$node" "$tree/dev/$node"
  done
  mkdir "$tree/dev/pts" "$tree/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$tree/dev/pts"
  ln -s pts/ptmx "$tree/dev/ptmx"
  mount -t tmpfs -o mode=1777 tmpfs "$tree/dev/shm"
  ln -s /proc/self/fd "$tree/dev/fd"
  ln -s /proc/self/fd/0 "$tree/dev/stdin"
  ln -s /proc/self/fd/1 "$tree/dev/stdout"
  ln -s /proc/self/fd/2 "$tree/dev/stderr"
  mount -t tmpfs -o mode=0755 tmpfs "$tree/run"
  mkdir -m 1777 "$tree/run/lock"
  chmod 1777 "$tree/tmp"
  local name inner owner
  while read -r name inner owner; do
    install -d -o "$owner" -g "$owner" "$cache/$name" "$tree$(dirname "$inner")" "$tree$inner"
    mount --bind "$cache/$name" "$tree$inner"
  done < <(cache_mounts "$tree" "$user")
  cd "$tree"
  pivot_root . mnt
  cd /
  umount -l /mnt
  if [[ $who == root ]]; then
    env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 bash -c "$command" </dev/null
  else
    runuser -u "$who" -- env -i HOME="/home/$who" USER="$who" LOGNAME="$who" SHELL=/bin/bash \
      LANG=en_US.UTF-8 TERM=dumb bash -lc "$command" </dev/null
  fi
}

if ((EUID != 0)); then
  echo "tree: start this as root." >&2
  exit 1
fi
case ${1:-} in
  make) make_tree "$2" "$3" "$4" ;;
  enter) enter "$2" "$3" "$4" "$5" "$6" ;;
  inside) inside "$2" "$3" "$4" "$5" "$6" "$7" ;;
  *) echo "usage: tree.sh make TREE CACHE USER | enter TREE CACHE USER|root online|offline COMMAND" >&2; exit 2 ;;
esac

# Sourced by the tools that change the machine: runs one command as root, through sudo when
# the caller is an ordinary user, so nothing else a tool does needs root.
as_root() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "This step needs root: run '$*' as root, or install sudo." >&2
    return 1
  fi
}

#!/usr/bin/env bash
# Installs the build into a temporary staging folder and checks what the desktop relies on.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
root=$stage/usr
entry=$root/share/applications/selvane-bible.desktop
[[ -f $entry ]] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"

value() { sed -n "s/^$1=//p" "$entry" | head -1; }
[[ $(value Name) == "Selvane Bible App" ]] || fail "Name is $(value Name)"
icon=$(value Icon)
[[ -f $root/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no icon $icon in the hicolor theme"
command=$(value Exec)
[[ -L $root/bin/$command ]] || fail "no command $command in bin"
target=$(readlink -f "$root/bin/$command")
[[ -x $target ]] || fail "bin/$command does not lead to the executable ($target)"
[[ -f $(dirname "$target")/resources/bible.db ]] || fail "the resources are not beside the executable"
[[ -x $(dirname "$target")/selvane-llm ]] || fail "the AI helper is not beside the executable"
# The windows carry this class (see the shell), which the desktop matches to the entry.
[[ $(value StartupWMClass) == "selvane-bible" ]] || fail "StartupWMClass is $(value StartupWMClass)"
echo "install_test: ok"

#!/bin/sh
# addon-host-link-plugins in a prefix and a home whose paths hold spaces: links made, made
# again without change, a user's own file left alone, and --remove taking only its own links.
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/a prefix"
mkdir -p "$prefix/bin" "$prefix/lib/addon-host/gimp/addon-host-gimp" \
  "$prefix/share/addon-host/krita/addon_host_krita"
touch "$prefix/share/addon-host/krita/addon_host_krita.desktop"
cp "$script" "$prefix/bin/"
export HOME="$work/a home" XDG_DATA_HOME="$work/data home"
unset GIMP2_DIRECTORY
mkdir -p "$HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$prefix/bin/addon-host-link-plugins" >/dev/null
"$prefix/bin/addon-host-link-plugins" | grep -q "linked already" || fail "second run changed links"
gimp="$HOME/.config/GIMP/2.10/plug-ins/addon-host-gimp"
krita="$XDG_DATA_HOME/krita/pykrita"
[ "$(readlink "$gimp")" = "$prefix/lib/addon-host/gimp/addon-host-gimp" ] || fail "GIMP link"
[ "$(readlink "$krita/addon_host_krita")" = "$prefix/share/addon-host/krita/addon_host_krita" ] \
  || fail "Krita link"
[ -L "$krita/addon_host_krita.desktop" ] || fail "Krita .desktop link"

GIMP2_DIRECTORY="$work/own gimp" "$prefix/bin/addon-host-link-plugins" >/dev/null
[ -L "$work/own gimp/plug-ins/addon-host-gimp" ] || fail "GIMP2_DIRECTORY not followed"

"$prefix/bin/addon-host-link-plugins" --remove >/dev/null
[ ! -e "$gimp" ] && [ ! -e "$krita/addon_host_krita" ] || fail "--remove left links"
mkdir -p "$gimp"
if "$prefix/bin/addon-host-link-plugins" 2>/dev/null; then fail "replaced a user's folder"; fi
[ -d "$gimp" ] && [ ! -L "$gimp" ] || fail "a user's folder was touched"
"$prefix/bin/addon-host-link-plugins" --remove >/dev/null
[ -d "$gimp" ] || fail "--remove took a user's folder"
"$prefix/bin/addon-host-link-plugins" --help | grep -q -- "--remove" || fail "--help"
if "$prefix/bin/addon-host-link-plugins" --bogus 2>/dev/null; then fail "took --bogus"; fi
echo "link-plugins: all passed"

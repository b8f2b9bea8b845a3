#!/bin/sh
# The GIMP plug-in as a user gets it: installed into a prefix whose path holds a space, the
# prefix moved, the plug-in linked into a fresh GIMP profile by addon-host-link-plugins; run from
# Script-Fu it finds the add-ons of its own install through the link and changes the layer as
# the installed addon-host does.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/a prefix" >/dev/null
mv "$work/a prefix" "$work/moved prefix"
prefix="$work/moved prefix"
export HOME="$work/home" GIMP2_DIRECTORY="$work/gimp profile"
unset ADDON_HOST_ADDONS
mkdir -p "$HOME" "$GIMP2_DIRECTORY/brushes" "$GIMP2_DIRECTORY/gradients" \
  "$GIMP2_DIRECTORY/patterns" "$GIMP2_DIRECTORY/palettes"
: > "$GIMP2_DIRECTORY/gimprc"
"$prefix/bin/addon-host-link-plugins" >/dev/null 2>&1 || fail "addon-host-link-plugins failed"
[ -L "$GIMP2_DIRECTORY/plug-ins/addon-host-gimp" ] || fail "the plug-in was not linked"

gimp-console-2.10 -i -d -f -b "
(let* ((image (car (gimp-image-new 48 32 RGB)))
       (layer (car (gimp-layer-new image 48 32 RGB-IMAGE \"layer\" 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer image layer 0 0)
  (plug-in-plasma RUN-NONINTERACTIVE image layer 3 2.0)
  (file-png-save2 RUN-NONINTERACTIVE image layer \"$work/in.png\" \"in.png\" 0 9 0 0 0 0 0 0 1)
  (plug-in-addon-host-contourer RUN-NONINTERACTIVE image layer \"\" \"\")
  (file-png-save2 RUN-NONINTERACTIVE image layer \"$work/out.png\" \"out.png\" 0 9 0 0 0 0 0 0 1))" \
  -b '(gimp-quit 0)' >"$work/gimp.log" 2>&1 || { cat "$work/gimp.log" >&2; fail "GIMP failed"; }
[ -f "$work/out.png" ] || { cat "$work/gimp.log" >&2; fail "no result"; }
"$prefix/bin/addon-host" run contourer "$work/in.png" "$work/expected.png" 2>/dev/null
convert "$work/out.png" rgba:"$work/out.rgba"
convert "$work/expected.png" rgba:"$work/expected.rgba"
cmp -s "$work/out.rgba" "$work/expected.rgba" || fail "the layer differs from addon-host run"
echo "installed plug-in: passed"

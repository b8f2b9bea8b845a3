#!/usr/bin/env bash
# The install as a user gets it: installed into a temporary prefix and moved elsewhere, the
# program runs its add-ons from there, prints its version, its man page renders, bash (and zsh)
# completion work, and the example add-on builds from the prefix alone (with CMake and with
# pkg-config and a plain compiler command) and runs through the installed program.
#   install-test.sh BUILD_DIR SOURCE_DIR CXX "CXXFLAGS" "LDFLAGS"
set -euo pipefail
build=$1 source=$2 cxx=$3 cxxflags=$4 ldflags=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
# Output is taken whole before it is searched: grep -q ending a pipe early would end the
# program with SIGPIPE, which pipefail takes for a failure.
sample=$source/samples/coffee.png

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
prefix=$work/moved
program=$prefix/bin/addon-host

# The version, from the project and, in a checkout, git.
version=$("$program" --version)
grep -Eq '^addon-host [0-9]+\.[0-9]+\.[0-9]+( \(.+\))?$' <<<"$version" || fail "--version: $version"

# The add-ons from the moved prefix, the same as those of the build.
listed=$("$program" list)
files_of() { awk '{ print $1 }' <<<"$1"; }
built=$("$build/bin/addon-host" list)
[ "$(files_of "$listed")" = "$(files_of "$built")" ] || fail "list: $listed, built: $built"
grep -q "does not load" <<<"$listed" && fail "an installed add-on does not load: $listed"
"$program" run grayscale "$sample" "$work/gray.png" --no-progress
"$build/bin/addon-host" run grayscale "$sample" "$work/gray-built.png" --no-progress
cmp -s "$work/gray.png" "$work/gray-built.png" || fail "the installed Grayscale differs"
"$program" run reducer "$sample" "$work/reduced.png" --set "Palette Size=16" --no-progress \
  >/dev/null
"$build/bin/addon-host" run reducer "$sample" "$work/reduced-built.png" \
  --set "Palette Size=16" --no-progress >/dev/null
cmp -s "$work/reduced.png" "$work/reduced-built.png" || fail "the installed Reducer differs"
[ -f "$prefix/share/doc/addon-host/README.md" ] || fail "no README in share/doc"
[ -f "$prefix/share/doc/addon-host/LICENSES.md" ] || fail "no licences in share/doc"

# The man page renders without a warning and holds every option of --help.
man_errors=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/addon-host.1" 2>&1 >/dev/null)
[ -z "$man_errors" ] || fail "man: $man_errors"
page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/addon-host.1" 2>/dev/null)
for option in $("$program" --help | grep -oE '^  --[a-z-]+' | sort -u); do
  grep -q -- "$option" <<<"$page" || fail "the man page lacks $option"
done

# Bash completion, as bash calls it: COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT set,
# then the function.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}; _addon_host; printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$prefix/share/bash-completion/completions/addon-host" "$@"
}
[ "$(complete_words "$program" run re)" = reducer ] || fail "run re<TAB>: $(complete_words "$program" run re)"
[ "$(complete_words "$program" "")" = "$(printf 'list\ndescribe\nrun\nserve')" ] \
  || fail "commands: $(complete_words "$program" "")"
[ "$(complete_words "$program" run x --format w)" = webp ] || fail "--format w<TAB>"
# The settings, in an interactive bash on a pseudo-terminal: readline splits a setting's
# words at '=' and ':', which only the real thing shows.
completed=$(timeout 60 /usr/bin/python3 "$source/tests/install/bash-completion.py" \
  "$prefix/share/bash-completion/completions/addon-host" "$prefix/bin" \
  "addon-host run re" "addon-host run reducer a.png b.png --set pal" \
  "addon-host run reducer a.png b.png --set Palette\\ S" \
  "addon-host describe inksplitter --set Select\\ C-M-Y-K:=ma" \
  "addon-host run reducer a.png b.png --set Dither\\ Mode=floyd")
expected="addon-host run reducer
addon-host run reducer a.png b.png --set Palette
addon-host run reducer a.png b.png --set Palette Size=
addon-host describe inksplitter --set Select C-M-Y-K:=Magenta
addon-host run reducer a.png b.png --set Dither Mode=Floyd-Steinberg EDD"
[ "$completed" = "$expected" ] || fail "bash completion: $completed"

# zsh completion, in an interactive zsh on a pseudo-terminal (zsh is in the packages the build
# installs; without it this part is left out).
if command -v zsh >/dev/null; then
  completed=$(timeout 60 zsh -f "$source/tests/install/zsh-completion.zsh" \
    "$prefix/share/zsh/site-functions" "$prefix/bin" \
    "addon-host run re" "addon-host run reducer a.png b.png --set Palette\\ M" \
    "addon-host describe inksplitter --set Select\\ C-M-Y-K:=Ma" "addon-host run x --form")
  expected="addon-host run reducer
addon-host run reducer a.png b.png --set Palette Mode=
addon-host describe inksplitter --set Select C-M-Y-K:=Magenta
addon-host run x --format"
  [ "$completed" = "$expected" ] || fail "zsh completion: $completed"
fi

# The example add-on, from a folder of its own, against the prefix alone.
cp -r "$source/examples/invert" "$work/invert"
cmake -S "$work/invert" -B "$work/invert-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$work/invert-build" >/dev/null
listed=$(ADDON_HOST_ADDONS=$work/invert-build "$program" list)
grep -q '^Invert\.so ' <<<"$listed" || fail "ADDON_HOST_ADDONS does not add the example's folder"
listed=$("$program" list)
grep -q '^Invert\.so ' <<<"$listed" && fail "Invert is listed without ADDON_HOST_ADDONS"
ADDON_HOST_ADDONS=$work/invert-build "$program" run invert "$sample" "$work/inverted.png" \
  --no-progress
ADDON_HOST_ADDONS=$work/invert-build "$program" run invert "$work/inverted.png" "$work/twice.png" \
  --no-progress
ADDON_HOST_ADDONS=$work/invert-build "$program" run invert "$work/twice.png" "$work/thrice.png" \
  --no-progress
cmp -s "$work/inverted.png" "$work/thrice.png" || fail "inverting three times is not inverting once"
cmp -s "$work/inverted.png" "$work/twice.png" && fail "Invert changed nothing"

PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
mkdir "$work/pc"
# shellcheck disable=SC2046,SC2086
"$cxx" $cxxflags -shared -fPIC $(pkg-config --cflags addon-host) "$work/invert/InvertAddOn.cpp" \
  -o "$work/pc/Invert.so" $ldflags $(pkg-config --libs addon-host) \
  -Wl,--version-script="$(pkg-config --variable=exportmap addon-host)"
"$program" run "$work/pc/Invert.so" "$sample" "$work/inverted-pc.png" --no-progress
cmp -s "$work/inverted.png" "$work/inverted-pc.png" || fail "the pkg-config build inverts otherwise"
[ -d "$(pkg-config --variable=addondir addon-host)" ] || fail "addondir is not the add-on folder"
echo "installed, moved, and run from $prefix"

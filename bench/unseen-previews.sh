#!/usr/bin/env bash
# The Reducer's command with three --set against the same command with one: a run nobody
# watches answers settings in a row with one preview after the last, so three settings cost
# one preview, not one each. On 1- and 16-megapixel PNGs made from samples/coffee.png, two
# pairs:
#
#   different ends (the pair first measured):
#     three: --set "Palette Mode=GLA Palette" --set "Palette Size=16"
#            --set "Dither Mode=Floyd-Steinberg EDD"   (a fit of 16, dithered)
#     one:   --set "Palette Mode=GLA Palette"          (a fit of 256, no dithering)
#   the same end:
#     three: --set "Palette Size=16" --set "Palette Mode=GLA Palette" --set "Palette Size=256"
#     one:   --set "Palette Mode=GLA Palette"          (both a fit of 256, no dithering)
#
# The goal: three at most 1.05 times one. Before, each setting brought a full-size preview and
# the first pair's three settings fitted the palette twice. The first pair's two ends are
# different work (Floyd-Steinberg runs on one thread, the nearest colours on all), so its ratio
# also weighs the dithering against the larger fit; the second pair's ends are the same, so its
# ratio is what the previews nobody sees cost. The commands run in turn, RUNS times each (5 by
# default), at default threads; the table gives the median wall times and the ratio.
#
#   bench/unseen-previews.sh [BIN_FOLDER]     (build/default/bin by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/default/bin}
host=$bin/addon-host
runs=${RUNS:-5}
command -v vips >/dev/null || { echo "needs vips: apt-get install libvips-tools" >&2; exit 1; }
[ -x "$host" ] || { echo "no $host: run make build first" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]?$ ]] || { echo "RUNS must be a number from 1 to 99" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

three_dithered() {
  "$host" run reducer "$1" "$work/three.png" --quiet --set "Palette Mode=GLA Palette" \
    --set "Palette Size=16" --set "Dither Mode=Floyd-Steinberg EDD"
}
three_same_end() {
  "$host" run reducer "$1" "$work/three.png" --quiet --set "Palette Size=16" \
    --set "Palette Mode=GLA Palette" --set "Palette Size=256"
}
one() { "$host" run reducer "$1" "$work/one.png" --quiet --set "Palette Mode=GLA Palette"; }

# Milliseconds that "$@" takes.
milliseconds() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| image | ends | three --set ms | one --set ms | ratio |"
echo "|---|---|---:|---:|---:|"
# 600 x 400 scaled by 2.04 and 8.165: 1 and 16 megapixels.
for scale in 2.04 8.165; do
  input=$work/in-$scale.png
  vips resize "$root/samples/coffee.png" "$input" "$scale"
  megapixels=$(vipsheader -f width "$input" | awk -v h="$(vipsheader -f height "$input")" \
    '{ printf "%.1f", $1 * h / 1e6 }')
  for pair in "different:three_dithered" "the same:three_same_end"; do
    three=${pair#*:}
    : > "$work/three.times"
    : > "$work/one.times"
    for ((run = 0; run < runs; run++)); do
      milliseconds "$three" "$input" >> "$work/three.times"
      milliseconds one "$input" >> "$work/one.times"
    done
    a=$(median < "$work/three.times")
    b=$(median < "$work/one.times")
    echo "| $megapixels Mpix | ${pair%%:*} | $a | $b |" \
      "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }') |"
  done
done

#!/usr/bin/env bash
# Our whole command against the one a user would run instead, on a 16-megapixel PNG that the
# script makes from samples/coffee.png: addon-host's grayscale against vips, its reducer (GLA
# palette of 256, Floyd-Steinberg) against pngquant. The two commands run in turn, RUNS times
# each (5 by default); the table gives the median wall time of each, the ratio ours / theirs
# (lower is better) and the size of each output file.
#
#   bench/compare-commands.sh [BIN_FOLDER]     (build/default/bin by default)
#
# vips and pngquant use every processor by default and our commands one; ONE_THREAD=1 runs
# them on one thread too.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/default/bin}
host=$bin/addon-host
runs=${RUNS:-5}

if ! command -v vips >/dev/null || ! command -v pngquant >/dev/null; then
  echo "needs vips and pngquant: apt-get install libvips-tools pngquant" >&2
  exit 1
fi
if [ ! -x "$host" ]; then
  echo "no $host: run make build first" >&2
  exit 1
fi
if ! [[ $runs =~ ^[1-9][0-9]?$ ]]; then
  echo "RUNS must be a number from 1 to 99" >&2
  exit 2
fi
if [ "${ONE_THREAD:-0}" = 1 ]; then
  export VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/in.png
# 600 x 400 scaled by 8.165: 4899 x 3266, 16.0 megapixels.
vips resize "$root/samples/coffee.png" "$input" 8.165

ours_grayscale() { "$host" run grayscale "$input" "$work/grayscale-ours.png" --no-progress; }
vips_grayscale() { vips colourspace "$input" "$work/grayscale-vips.png" b-w; }
ours_reducer() {
  "$host" run reducer "$input" "$work/reducer-ours.png" --no-progress \
    --set "Palette Mode=GLA Palette" --set "Palette Size=256" \
    --set "Dither Mode=Floyd-Steinberg EDD"
}
pngquant_reducer() { pngquant 256 --floyd=1 --force --output "$work/reducer-pngquant.png" "$input"; }

# Milliseconds that the command takes; stops the script when it fails.
milliseconds() {
  local start end
  start=$(date +%s%N)
  if ! "$@" >/dev/null 2>"$work/errors"; then
    echo "$* failed:" >&2
    cat "$work/errors" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# name, our command (a function above) and its output, theirs and its output.
compare() {
  local name=$1 ours=$2 ours_output=$3 theirs=$4 theirs_output=$5
  local ours_ms=() theirs_ms=()
  for ((i = 0; i < runs; i++)); do
    ours_ms+=("$(milliseconds "$ours")")
    theirs_ms+=("$(milliseconds "$theirs")")
  done
  local a b
  a=$(median "${ours_ms[@]}")
  b=$(median "${theirs_ms[@]}")
  printf '| %s | %s | %s | %s | %s | %s |\n' "$name" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')" \
    "$(stat -c %s "$work/$ours_output")" "$(stat -c %s "$work/$theirs_output")"
}

echo "$(vipsheader -f width "$input") x $(vipsheader -f height "$input") PNG from" \
  "samples/coffee.png; medians of $runs runs"
echo
echo "| command (ours against theirs) | ours ms | theirs ms | ratio | ours bytes | theirs bytes |"
echo "|---|---|---|---|---|---|"
compare "grayscale against vips colourspace b-w" ours_grayscale grayscale-ours.png \
  vips_grayscale grayscale-vips.png
compare "reducer GLA 256 + Floyd-Steinberg against pngquant 256 --floyd=1" ours_reducer \
  reducer-ours.png pngquant_reducer reducer-pngquant.png

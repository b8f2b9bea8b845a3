#!/usr/bin/env bash
# Our whole command against the one a user would run instead, on a 16-megapixel PNG and JPEG
# that the script makes from samples/coffee.png, at equal settings:
#
# - grayscale PNG against vips at its default and at the compression level and filter we use;
# - grayscale JPEG to JPEG against vips at the same quality (a gray JPEG has no subsampling);
# - the histostretcher from a colour JPEG to JPEG against vips scale (a stretch of the whole
#   image between its darkest and lightest value), at the same quality and with 4:2:0 chroma on
#   both sides; the input is our own writer's (4:2:0, with restart markers, so ours reads it in
#   bands);
# - the reducer (GLA palette of 256, Floyd-Steinberg) against pngquant at its default speed
#   and at --speed 10 (the fastest), and against pngquant 40 --speed 10, which gives about the
#   same PSNR, at 16 megapixels and on a 1-megapixel PNG, where the fixed costs weigh more.
#   The two quantize by different algorithms: the PSNR column gives each result's quality
#   against the input.
#
# Every pair runs twice: each command at its default threads, then both held to one processor
# (taskset -c 0, and VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1). The commands of a pair run in
# turn, RUNS times each (5 by default); the table gives the median wall time of each, the
# ratio ours / theirs (lower is better), each output's size, the PSNR of the lossy outputs
# (a JPEG against the same tool's lossless gray of the same input, a reduced image against the
# input), and each command's peak memory (/usr/bin/time, maximum resident set).
#
# After the table: whether our JPEGs (gray and colour) are the same file at default threads and
# on one processor, and whether djpeg and vips read them; and each of our commands' peak memory over the decoded
# image's size (width x height x 4 bytes).
#
#   bench/compare-commands.sh [BIN_FOLDER]     (build/default/bin by default)
#   ONLY=TEXT keeps the rows whose name holds TEXT (ONLY=grayscale: the PNG and JPEG rows;
#   ONLY=JPEG: the gray and colour JPEG rows).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/default/bin}
host=$bin/addon-host
psnr=$bin/addon-image-psnr
runs=${RUNS:-5}
only=${ONLY:-}

for tool in vips pngquant taskset /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "needs vips, pngquant, taskset and GNU time: apt-get install libvips-tools pngquant" \
      "util-linux time" >&2
    exit 1
  fi
done
if [ ! -x "$host" ] || [ ! -x "$psnr" ]; then
  echo "no $host or $psnr: run make build first" >&2
  exit 1
fi
if ! [[ $runs =~ ^[1-9][0-9]?$ ]]; then
  echo "RUNS must be a number from 1 to 99" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/in.png
jpeg_input=$work/in.jpg
small_input=$work/in-1mp.png
# 600 x 400 scaled by 8.165: 4899 x 3266, 16.0 megapixels.
vips resize "$root/samples/coffee.png" "$input" 8.165
# Scaled by 2.0412: 1225 x 816, 1.0 megapixel.
vips resize "$root/samples/coffee.png" "$small_input" 2.0412
vips copy "$input" "$jpeg_input[Q=90]"
"$host" run grayscale "$input" "$work/gray-reference.png" --no-progress
"$host" run grayscale "$jpeg_input" "$work/gray-jpeg-ours.png" --no-progress
vips colourspace "$jpeg_input" "$work/gray-jpeg-vips.png" b-w
colour_input=$work/colour-in.jpg
"$host" run histostretcher "$input" "$colour_input" --quality 90 --no-progress
"$host" run histostretcher "$colour_input" "$work/colour-jpeg-ours.png" --no-progress
vips scale "$colour_input" "$work/colour-jpeg-vips.png"

# Our PNG encoder's choices for a gray photograph: libdeflate level 1, the Up filter.
ours_level=1
ours_filter=up
quality=90

ours_grayscale() { "$host" run grayscale "$input" "$work/grayscale-ours.png" --no-progress; }
vips_grayscale() { vips colourspace "$input" "$work/grayscale-vips.png" b-w; }
vips_grayscale_level() {
  vips colourspace "$input" \
    "$work/grayscale-vips-level.png[compression=$ours_level,filter=$ours_filter]" b-w
}
ours_grayscale_jpeg() {
  "$host" run grayscale "$jpeg_input" "$work/grayscale-ours.jpg" --quality $quality --no-progress
}
vips_grayscale_jpeg() {
  vips colourspace "$jpeg_input" "$work/grayscale-vips.jpg[Q=$quality]" b-w
}
ours_colour_jpeg() {
  "$host" run histostretcher "$colour_input" "$work/colour-ours.jpg" --quality $quality \
    --no-progress
}
vips_colour_jpeg() {
  vips scale "$colour_input" "$work/colour-vips.jpg[Q=$quality,subsample-mode=on]"
}
ours_reducer() {
  "$host" run reducer "$input" "$work/reducer-ours.png" --no-progress \
    --set "Palette Mode=GLA Palette" --set "Palette Size=256" \
    --set "Dither Mode=Floyd-Steinberg EDD"
}
pngquant_reducer() {
  pngquant 256 --floyd=1 --force --output "$work/reducer-pngquant.png" "$input"
}
pngquant_reducer_fast() {
  pngquant 256 --floyd=1 --speed 10 --force --output "$work/reducer-pngquant-fast.png" "$input"
}
# 40 colours at the fastest speed: about the PSNR of our 256 colours with Floyd-Steinberg.
pngquant_reducer_40() {
  pngquant 40 --speed 10 --force --output "$work/reducer-pngquant-40.png" "$input"
}
ours_reducer_small() {
  "$host" run reducer "$small_input" "$work/reducer-ours-1mp.png" --no-progress \
    --set "Palette Mode=GLA Palette" --set "Palette Size=256" \
    --set "Dither Mode=Floyd-Steinberg EDD"
}
pngquant_reducer_40_small() {
  pngquant 40 --speed 10 --force --output "$work/reducer-pngquant-40-1mp.png" "$small_input"
}

# The commands run under /usr/bin/time through bash -c, which runs the last command in place.
export host input jpeg_input colour_input small_input work quality ours_level ours_filter
export -f ours_grayscale vips_grayscale vips_grayscale_level ours_grayscale_jpeg \
  vips_grayscale_jpeg ours_colour_jpeg vips_colour_jpeg ours_reducer pngquant_reducer \
  pngquant_reducer_fast pngquant_reducer_40 ours_reducer_small pngquant_reducer_40_small

# Held to one processor when ONE is 1.
ONE=0
held() {
  if [ "$ONE" = 1 ]; then
    VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1 taskset -c 0 "$@"
  else
    "$@"
  fi
}

# Runs the command; prints its wall milliseconds and peak resident kilobytes; stops the script
# when it fails.
measured() {
  local start end
  start=$(date +%s%N)
  if ! held /usr/bin/time -f %M -o "$work/peak" bash -c "$1" >/dev/null 2>"$work/errors"; then
    echo "$* failed:" >&2
    cat "$work/errors" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(cat "$work/peak")"
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

megabytes() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

# The PSNR of an output against its reference, or "-" where the row has no reference.
psnr_of() {
  if [ "$1" = - ]; then echo -; else "$psnr" "$work/$1" "$work/$2"; fi
}

# name; our command (a function above), its output and the reference of its PSNR ("-" for
# none); theirs, its output and its reference; optionally the decoded size of the row's input
# in bytes (the 16-megapixel image's by default) and their program's own peak in kilobytes
# (vips' by default).
compare() {
  local name=$1 ours=$2 ours_output=$3 ours_reference=$4
  local theirs=$5 theirs_output=$6 theirs_reference=$7 row_bytes=${8:-$image_bytes}
  local their_own=${9:-$theirs_base}
  local ours_ms=() theirs_ms=() ours_peak=() theirs_peak=() figures
  [[ $name == *"$only"* ]] || return 0
  for ((i = 0; i < runs; i++)); do
    read -r -a figures <<<"$(measured "$ours")"
    ours_ms+=("${figures[0]}")
    ours_peak+=("${figures[1]}")
    read -r -a figures <<<"$(measured "$theirs")"
    theirs_ms+=("${figures[0]}")
    theirs_peak+=("${figures[1]}")
  done
  local a b
  a=$(median "${ours_ms[@]}")
  b=$(median "${theirs_ms[@]}")
  printf '| %s | %s | %s | %s | %s | %s | %s / %s | %s / %s |\n' "$name" \
    "$([ "$ONE" = 1 ] && echo "1" || echo "default")" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')" \
    "$(stat -c %s "$work/$ours_output") / $(stat -c %s "$work/$theirs_output")" \
    "$(psnr_of "$ours_reference" "$ours_output")" \
    "$(psnr_of "$theirs_reference" "$theirs_output")" \
    "$(megabytes "$(median "${ours_peak[@]}")")" "$(megabytes "$(median "${theirs_peak[@]}")")"
  peaks+=("$name ($([ "$ONE" = 1 ] && echo "1" || echo "default")): $(awk \
    -v k="$(median "${ours_peak[@]}")" -v t="$(median "${theirs_peak[@]}")" -v i="$row_bytes" \
    -v kb="$ours_base" -v tb="$their_own" \
    'BEGIN { printf "ours %.2f, theirs %.2f; above each program'"'"'s own, ours %.2f, theirs %.2f",
      k * 1024 / i, t * 1024 / i, (k - kb) * 1024 / i, (t - tb) * 1024 / i }')")
}

# One of our JPEGs at default threads and on one processor, compared, and read by djpeg and
# vips: its kind (gray, colour), the command that makes it and the file it makes.
check_jpeg() {
  local kind=$1 command=$2 output=$work/$3
  $command
  cp "$output" "$work/ours-default.jpg"
  ONE=1 held bash -c "$command"
  if cmp -s "$output" "$work/ours-default.jpg"; then
    echo "- our $kind JPEG is the same file at default threads and on one processor"
  else
    echo "- our $kind JPEG DIFFERS between default threads and one processor"
  fi
  if ! command -v djpeg >/dev/null; then
    echo "- no djpeg to read it (apt-get install libjpeg-turbo-progs)"
  elif djpeg -strict -outfile "$work/djpeg.pnm" "$output" 2>"$work/errors"; then
    echo "- djpeg -strict reads it"
  else
    echo "- djpeg FAILS to read it: $(cat "$work/errors")"
  fi
  if vips copy "$output[fail]" "$work/vips-read.v" 2>"$work/errors"; then
    echo "- vips reads it (with fail on the first warning)"
  else
    echo "- vips FAILS to read it: $(cat "$work/errors")"
  fi
}

echo "$(vipsheader -f width "$input") x $(vipsheader -f height "$input") PNG and JPEG (Q $quality)" \
  "from samples/coffee.png; medians of $runs runs; $(nproc) processors"
echo
echo "| command (ours against theirs) | threads | ours ms | theirs ms | ratio | bytes (ours / theirs) |" \
  "PSNR dB (ours / theirs) | peak MB (ours / theirs) |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
image_bytes=$(($(vipsheader -f width "$input") * $(vipsheader -f height "$input") * 4))
small_bytes=$(($(vipsheader -f width "$small_input") * $(vipsheader -f height "$small_input") * 4))
# Each program's own peak memory (its libraries and start), on a 16 x 16 crop of the input.
vips crop "$jpeg_input" "$work/tiny.jpg" 0 0 16 16
ours_base=$(/usr/bin/time -f %M "$host" run grayscale "$work/tiny.jpg" "$work/tiny-ours.jpg" \
  --no-progress 2>&1 >/dev/null | tail -1)
theirs_base=$(/usr/bin/time -f %M vips colourspace "$work/tiny.jpg" "$work/tiny-vips.jpg" b-w \
  2>&1 >/dev/null | tail -1)
vips copy "$work/tiny.jpg" "$work/tiny.png"
pngquant_base=$(/usr/bin/time -f %M pngquant 40 --speed 10 --force --output \
  "$work/tiny-pngquant.png" "$work/tiny.png" 2>&1 >/dev/null | tail -1)
peaks=()
for ONE in 0 1; do
  compare "grayscale PNG against vips colourspace b-w (its default, zlib 6)" \
    ours_grayscale grayscale-ours.png - vips_grayscale grayscale-vips.png -
  compare "grayscale PNG against vips at level $ours_level, filter $ours_filter" \
    ours_grayscale grayscale-ours.png - vips_grayscale_level grayscale-vips-level.png -
  compare "grayscale JPEG to JPEG Q $quality against vips" \
    ours_grayscale_jpeg grayscale-ours.jpg gray-jpeg-ours.png \
    vips_grayscale_jpeg grayscale-vips.jpg gray-jpeg-vips.png
  compare "colour JPEG (ours, 4:2:0, restart markers) histostretcher to JPEG Q $quality against vips scale" \
    ours_colour_jpeg colour-ours.jpg colour-jpeg-ours.png \
    vips_colour_jpeg colour-vips.jpg colour-jpeg-vips.png
  compare "reducer GLA 256 + Floyd-Steinberg against pngquant 256 --floyd=1" \
    ours_reducer reducer-ours.png in.png pngquant_reducer reducer-pngquant.png in.png \
    "$image_bytes" "$pngquant_base"
  compare "reducer GLA 256 + Floyd-Steinberg against pngquant 256 --floyd=1 --speed 10" \
    ours_reducer reducer-ours.png in.png pngquant_reducer_fast reducer-pngquant-fast.png in.png \
    "$image_bytes" "$pngquant_base"
  compare "reducer GLA 256 + Floyd-Steinberg against pngquant 40 --speed 10 (the same PSNR)" \
    ours_reducer reducer-ours.png in.png pngquant_reducer_40 reducer-pngquant-40.png in.png \
    "$image_bytes" "$pngquant_base"
  compare "reducer GLA 256 + Floyd-Steinberg against pngquant 40 --speed 10, 1 megapixel" \
    ours_reducer_small reducer-ours-1mp.png in-1mp.png \
    pngquant_reducer_40_small reducer-pngquant-40-1mp.png in-1mp.png "$small_bytes" \
    "$pngquant_base"
done
echo
ONE=0
check_jpeg gray ours_grayscale_jpeg grayscale-ours.jpg
check_jpeg colour ours_colour_jpeg colour-ours.jpg
echo
echo "Peak memory over the decoded image ($image_bytes bytes; $small_bytes at 1 megapixel); each" \
  "program's own peak on a 16 x 16 image: ours $(megabytes "$ours_base") MB, vips" \
  "$(megabytes "$theirs_base") MB, pngquant $(megabytes "$pngquant_base") MB:"
printf -- '- %s\n' "${peaks[@]}"

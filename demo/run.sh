#!/usr/bin/env bash
# Runs every job of demo/jobs.txt on the bundled sample and puts the results, with a contact
# sheet of the input beside each result, into the output folder.
set -euo pipefail

bin=${1:?usage: demo/run.sh BIN_FOLDER OUTPUT_FOLDER}
out=${2:?usage: demo/run.sh BIN_FOLDER OUTPUT_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
sample="$here/../samples/coffee.png"

mkdir -p "$out"
cp "$sample" "$out/00-input.png"
sheet=("$out/00-input.png")
index=1
while read -r output addon options; do
  case "$output" in ''|'#'*) continue ;; esac
  file=$(printf '%s/%02d-%s.png' "$out" "$index" "$output")
  echo "== $addon $options -> $file"
  # What an add-on prints on standard output (some print statistics) goes to a log beside
  # its result. The options are split as written in jobs.txt.
  log="${file%.png}.log"
  eval "\"$bin/addon-host\" run $addon \"$sample\" \"$file\" --progress $options" > "$log"
  [ -s "$log" ] && echo "   its standard output is in $log" || rm -f "$log"
  sheet+=("$file")
  index=$((index + 1))
done < "$here/jobs.txt"

"$bin/addon-contact-sheet" "$out/contact-sheet.png" "${sheet[@]}"
echo "results and contact sheet in $out/ (contact-sheet.png: input, then each result in order)"

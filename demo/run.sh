#!/usr/bin/env bash
# Runs every job of demo/jobs.txt on the bundled sample and puts the results into the output
# folder, with a contact sheet of the input beside each result and an index.html that shows
# each one at full size with the command that made it.
set -euo pipefail

bin=${1:?usage: demo/run.sh BIN_FOLDER OUTPUT_FOLDER}
out=${2:?usage: demo/run.sh BIN_FOLDER OUTPUT_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
sample="$here/../samples/coffee.png"

mkdir -p "$out"
cp "$sample" "$out/00-input.png"
entries=(--caption "input: samples/coffee.png" "$out/00-input.png")
index=1
while read -r output addon options; do
  case "$output" in ''|'#'*) continue ;; esac
  file=$(printf '%s/%02d-%s.png' "$out" "$index" "$output")
  echo "== $addon${options:+ $options} -> $file"
  # The options are split as the shell would split them, quotes and all, but never run as
  # shell code: xargs only separates the words.
  args=()
  mapfile -d '' args < <(printf '%s\n' "$options" | xargs -r printf '%s\0')
  # What an add-on prints (some print statistics), shown with --verbose beside the time of
  # each step, goes to a log beside its result.
  log="${file%.png}.log"
  "$bin/addon-host" run "$addon" "$sample" "$file" --verbose "${args[@]}" 2> "$log"
  command="addon-host run $addon coffee.png $(basename "$file") --verbose${options:+ $options}"
  if [ -s "$log" ]; then
    echo "   what it printed is in $log"
    entries+=(--caption "$command" --log "$log" "$file")
  else
    rm -f "$log"
    entries+=(--caption "$command" "$file")
  fi
  index=$((index + 1))
done < "$here/jobs.txt"

"$bin/addon-contact-sheet" "$out/contact-sheet.png" --index "$out/index.html" "${entries[@]}"
echo "results in $out/: contact-sheet.png (input, then each result in order) and index.html"

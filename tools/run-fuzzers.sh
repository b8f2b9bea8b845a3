#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time (FUZZ_SECONDS, default 30).
# Any finding fails the run; the crashing input is left in build/fuzz/findings/. The add-ons'
# own standard output (some print statistics) is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
# Leaks found inside the system's codec libraries are theirs; the file names them.
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

findings=build/fuzz/findings
corpus=build/fuzz/corpus
for kind in png addon jpeg webp tiff gif heif jxl metadata; do
  mkdir -p "$corpus/$kind"
done
mkdir -p "$findings"
cp tests/data/pngsuite/*.png tests/data/seeds/*.png "$corpus/png/"
cp tests/data/seeds/*.jpg "$corpus/jpeg/"
cp tests/data/seeds/*.webp "$corpus/webp/"
cp tests/data/seeds/*.tif "$corpus/tiff/"
cp tests/data/seeds/*.gif "$corpus/gif/"
cp tests/data/seeds/*.heic tests/data/seeds/*.avif "$corpus/heif/"
cp tests/data/seeds/*.jxl "$corpus/jxl/"
cp tests/data/seeds/meta.* tests/data/pngsuite/basn2c08.png "$corpus/metadata/"
# What the fuzzers found once, so that each run tries it again.
cp tests/data/hostile/*.png "$corpus/png/"
cp tests/data/hostile/*.webp "$corpus/webp/"
cp tests/data/hostile/*.jpg "$corpus/jpeg/"
cp tests/data/hostile/*.heic "$corpus/heif/"

run() {
  local fuzzer=$1 folder=$2
  echo "== $fuzzer for ${seconds}s"
  "build/fuzz/bin/$fuzzer" "$folder" -max_total_time="$seconds" -rss_limit_mb=4096 \
    -artifact_prefix="$findings/$fuzzer-" -print_final_stats=1 -close_fd_mask=1 2>&1 | tail -n 12
}
run png-reader-fuzzer "$corpus/png"
run jpeg-reader-fuzzer "$corpus/jpeg"
run webp-reader-fuzzer "$corpus/webp"
run tiff-reader-fuzzer "$corpus/tiff"
run gif-reader-fuzzer "$corpus/gif"
run heif-reader-fuzzer "$corpus/heif"
run jxl-reader-fuzzer "$corpus/jxl"
run metadata-fuzzer "$corpus/metadata"
run addon-fuzzer "$corpus/addon"

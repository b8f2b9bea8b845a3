#!/usr/bin/env bash
# The GIMP plug-in's time inside GIMP against GIMP's own operations on a 16-megapixel layer
# (4096 x 4096, plasma): Grayscale against gimp-drawable-desaturate (luminance), and the
# Reducer (256 colours of a fitted palette, Floyd-Steinberg) against gimp-image-convert-indexed
# (an optimum palette of 256, Floyd-Steinberg). One gimp-console runs all four in turn, RUNS
# times (5 by default), each on a fresh copy of the image; each is timed from the line the
# script prints before it to the one after it. The plug-in's time holds its own start, reading
# the layer through babl and writing it back through the shadow buffer as one undo step. The
# table gives the medians and the ratio ours / GIMP's (lower is better).
#
#   bench/paint-bench.sh [BIN_FOLDER]     (build/default/bin by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/default/bin}
runs=${RUNS:-5}
side=${SIDE:-4096}
plug_in=$bin/gimp/addon-host-gimp
if ! command -v gimp-console-2.10 >/dev/null || [ ! -x "$plug_in/addon-host-gimp" ]; then
  echo "needs gimp-console-2.10 (apt-get install gimp) and the built plug-in in $plug_in" >&2
  exit 1
fi

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -p "$profile"/{plug-ins,brushes,gradients,patterns,palettes}
ln -s "$plug_in" "$profile/plug-ins/addon-host-gimp"
: > "$profile/gimprc"

cat > "$profile/bench.scm" <<SCHEME
(gimp-message-set-handler 1)
(define (mark text) (gimp-message (string-append "bench " text)))
(define base (car (gimp-image-new $side $side RGB)))
(define base-layer (car (gimp-layer-new base $side $side RGB-IMAGE "layer" 100 LAYER-MODE-NORMAL)))
(gimp-image-insert-layer base base-layer 0 0)
(plug-in-plasma RUN-NONINTERACTIVE base base-layer 7 2.0)
(define (timed name operation)
  (let* ((image (car (gimp-image-duplicate base)))
         (layer (car (gimp-image-get-active-layer image))))
    (mark (string-append "start " name))
    (operation image layer)
    (mark (string-append "end " name))
    (gimp-image-delete image)))
(let loop ((run 0))
  (if (< run $runs)
      (begin
        (timed "grayscale" (lambda (image layer)
          (plug-in-addon-host-grayscale RUN-NONINTERACTIVE image layer "" "")))
        (timed "desaturate" (lambda (image layer)
          (gimp-drawable-desaturate layer DESATURATE-LUMINANCE)))
        (timed "reducer" (lambda (image layer)
          (plug-in-addon-host-reducer RUN-NONINTERACTIVE image layer
            "Palette Mode=GLA Palette\nPalette Size=256\nDither Mode=Floyd-Steinberg EDD\n" "")))
        (timed "convert-indexed" (lambda (image layer)
          (gimp-image-convert-indexed image CONVERT-DITHER-FS CONVERT-PALETTE-GENERATE 256
            FALSE FALSE "")))
        (loop (+ run 1)))))
SCHEME

GIMP2_DIRECTORY=$profile ADDON_HOST_ADDONS= gimp-console-2.10 -i -d -f \
  -b "(load \"$profile/bench.scm\")" -b '(gimp-quit 1)' 2>&1 >/dev/null | /usr/bin/python3 -c '
import statistics, sys, time
starts, times = {}, {}
for line in sys.stdin:
    now = time.monotonic()
    if "bench start " in line:
        starts[line.split("bench start ")[1].strip()] = now
    elif "bench end " in line:
        name = line.split("bench end ")[1].strip()
        times.setdefault(name, []).append((now - starts.pop(name)) * 1000)
pairs = [("Grayscale", "grayscale", "gimp-drawable-desaturate (luminance)", "desaturate"),
         ("Reducer, GLA 256 + Floyd-Steinberg", "reducer",
          "gimp-image-convert-indexed, 256 + Floyd-Steinberg", "convert-indexed")]
print("| plug-in | GIMP | plug-in ms | GIMP ms | ratio |")
print("|---|---|---:|---:|---:|")
for ours, our_key, theirs, their_key in pairs:
    if our_key not in times or their_key not in times:
        sys.exit("a run did not finish: " + ", ".join(sorted(times)))
    a, b = statistics.median(times[our_key]), statistics.median(times[their_key])
    print(f"| {ours} | {theirs} | {a:.0f} | {b:.0f} | {a / b:.2f} |")
'

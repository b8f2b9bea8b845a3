#!/usr/bin/python3
"""The addon_host module against the addon-host command, on images the script makes from
samples/coffee.png.

1. addon_host.run on an array at 2 and 16 megapixels: its whole time, the add-on's own time
   within it, and the module's overhead (converting the pixels in and out, finding the add-on)
   as a part of the add-on's time; beside it `addon-host run` on the same image as PNG files.
2. Every one-shot add-on at 16 megapixels in the add-ons' own byte order (channels="BGRA"):
   into a new array, and in place (out= the image), with the most threads the process had
   during the runs, at the default processors and in a process held to one from its start
   (so that no thread left standing by the runs on every processor is counted there).
3. addon_host.dask.run_files on a LocalCluster of N worker processes (one thread each) against
   `addon-host run ... --output-dir --jobs N` on the same files.

Medians of RUNS runs (5 by default), each side in turn after one warm-up.

    PYTHONPATH=build/default/python bench/python-overhead.py [--workers N] [--runs N]
"""

import argparse
import os
import statistics
import threading
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "build" / "default" / "python"))

import addon_host  # noqa: E402
import addon_host.dask  # noqa: E402

PROGRAM = ROOT / "build" / "default" / "bin" / "addon-host"

# (add-on, settings) for the overhead rows.
RUNS = [
    ("grayscale", None),
    ("contourer", None),
    ("teq", None),
    ("dedotter", {"Block Size": 4}),
    ("reducer", {"Palette Size": 256, "Palette Mode": "GLA Palette",
                 "Dither Mode": "Floyd-Steinberg EDD"}),
]


def photograph(width, height):
    """The sample repeated to `width` x `height`."""
    sample, _ = addon_host.read(ROOT / "samples" / "coffee.png")
    tiles = np.tile(sample, (height // sample.shape[0] + 1, width // sample.shape[1] + 1, 1))
    return np.ascontiguousarray(tiles[:height, :width])


def median_time(action, runs):
    action()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def command_arguments(addon, settings):
    arguments = []
    for label, value in (settings or {}).items():
        arguments += ["--set", f"{label}={value}"]
    return arguments


def overhead_rows(runs, folder):
    print("| add-on | Mpix | run() ms | add-on ms | overhead | `addon-host run` on PNG ms |")
    print("|---|---:|---:|---:|---:|---:|")
    for width, height in ((1632, 1224), (4096, 4096)):
        image = photograph(width, height)
        source = folder / f"photo-{width}.png"
        addon_host.write(source, image)
        for addon, settings in RUNS:
            splits = []

            def module():
                splits.append(addon_host._addon_host._run_timed(addon, image, settings)[1])

            whole = median_time(module, runs)
            own = statistics.median(split["add_on"] for split in splits[1:])
            target = folder / "out.png"
            command = [str(PROGRAM), "run", addon, str(source), str(target), "--no-progress"]
            command += command_arguments(addon, settings)
            cli = median_time(lambda: subprocess.run(command, check=True,
                                                     stdout=subprocess.DEVNULL), runs)
            print(f"| {addon} | {width * height / 1e6:.1f} | {whole * 1e3:.1f} | "
                  f"{own * 1e3:.1f} | {100 * (whole - own) / own:.1f} % | {cli * 1e3:.0f} |")


ONE_SHOT = ["grayscale", "histostretcher", "contourer", "radialwarper", "teq"]


class ThreadWatch:
    """The most threads of this process seen while it is active, sampled every millisecond."""

    def __init__(self):
        self.most = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch)

    def _watch(self):
        while not self._stop.wait(0.001):
            # The watch itself is one of them.
            self.most = max(self.most, len(os.listdir("/proc/self/task")) - 1)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *args):
        self._stop.set()
        self._thread.join()


def bgra_rows(runs):
    """The rows for the processors this process may use."""
    image = photograph(4096, 4096)
    bgra = np.ascontiguousarray(image[:, :, [2, 1, 0, 3]])
    processors = len(os.sched_getaffinity(0))
    for addon in ONE_SHOT:
        overheads = {}
        with ThreadWatch() as watch:
            for name, options in (("new", {}), ("in place", {"out": bgra})):
                splits = []

                def module():
                    splits.append(addon_host._addon_host._run_timed(
                        addon, bgra, channels="BGRA", **options)[1])

                whole = median_time(module, runs)
                own = statistics.median(split["add_on"] for split in splits[1:])
                overheads[name] = (whole - own, own)
        own = overheads["in place"][1]
        print(f"| {addon} | {processors} | {own * 1e3:.1f} | "
              f"{100 * overheads['new'][0] / overheads['new'][1]:.1f} % | "
              f"{100 * overheads['in place'][0] / own:.1f} % | {watch.most} |", flush=True)


def bgra_table(runs):
    """bgra_rows here, then in a process held to one processor from its start."""
    print()
    print("| add-on, 16.8 Mpix BGRA | processors | add-on ms | new array: overhead | "
          "in place: overhead | threads seen |")
    print("|---|---:|---:|---:|---:|---:|", flush=True)
    bgra_rows(runs)
    one = min(os.sched_getaffinity(0))
    subprocess.run([sys.executable, __file__, "--bgra-rows", "--runs", str(runs)], check=True,
                   preexec_fn=lambda: os.sched_setaffinity(0, {one}))


def cluster_rows(workers, runs, folder):
    from distributed import Client, LocalCluster

    inputs = folder / "many"
    inputs.mkdir()
    files = 48
    image = photograph(1024, 1024)
    paths = []
    for index in range(files):
        path = inputs / f"photo-{index:02}.png"
        addon_host.write(path, np.roll(image, index * 13, axis=1))
        paths.append(path)
    settings = {"Palette Size": 64, "Dither Mode": "Floyd-Steinberg EDD"}
    outputs = [folder / f"out-{side}" for side in ("dask", "jobs")]

    def fresh(output):
        for entry in output.glob("*"):
            entry.unlink()
        output.mkdir(exist_ok=True)

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=":0", silence_logs=40) as cluster, \
            Client(cluster) as client:
        def dask():
            fresh(outputs[0])
            records = addon_host.dask.run_files(client, "reducer", paths, outputs[0],
                                                settings=settings)
            assert addon_host.dask.exit_status(records) == 0

        def jobs():
            fresh(outputs[1])
            command = [str(PROGRAM), "run", "reducer"] + [str(p) for p in paths]
            command += ["--output-dir", str(outputs[1]), "--jobs", str(workers),
                        "--no-progress"] + command_arguments("reducer", settings)
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

        on_cluster = median_time(dask, runs)
        in_processes = median_time(jobs, runs)
    print()
    print(f"| {files} files of 1 Mpix, reducer 64 colours + Floyd-Steinberg | ms | per file ms |")
    print("|---|---:|---:|")
    print(f"| run_files, LocalCluster of {workers} processes | {on_cluster * 1e3:.0f} | "
          f"{on_cluster * 1e3 / files:.1f} |")
    print(f"| addon-host run --jobs {workers} | {in_processes * 1e3:.0f} | "
          f"{in_processes * 1e3 / files:.1f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each side")
    parser.add_argument("--workers", type=int, default=4,
                        help="worker processes of the cluster, and --jobs")
    parser.add_argument("--skip-cluster", action="store_true", help="only the first table")
    parser.add_argument("--bgra-rows", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.runs < 1 or options.workers < 1:
        parser.error("--runs and --workers take a number from 1")
    if not PROGRAM.exists():
        parser.error(f"no {PROGRAM}: build first (make build)")
    if options.bgra_rows:
        bgra_rows(options.runs)
        return
    with tempfile.TemporaryDirectory() as folder:
        overhead_rows(options.runs, Path(folder))
        bgra_table(options.runs)
        if not options.skip_cluster:
            cluster_rows(options.workers, options.runs, Path(folder))


if __name__ == "__main__":
    main()

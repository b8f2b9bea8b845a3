#!/usr/bin/env python3
"""Runs every shell and Python example of the README and docs/ against the build, in a fresh
folder that holds the files the examples name. Each fenced block marked `sh` or `python` is one
example; a block whose fence says `not-run: REASON` is named with its reason and left alone
(the commands that build the tree or run this test).

The substitutions, the same for every example:

- `build/default/` is the build folder given, and `addon-host` alone the build's program.
- `photo.png` is samples/coffee.png; `photo.jpg`, `photo.webp`, `scan.tif`, `scans/a.tif`,
  `scans/b.tif`, `photos/a.jpg` and `photos/b.jpg` the same picture in those formats;
  `mask.png` a mask of its size; `script.py` a script that imports the module; `out/` an empty
  folder; `samples/` and `examples/` the repository's.
- `~/.local` and `P` are a prefix the build is installed into (made once, when an example names
  it); HOME is the folder.
- `xdg-open` (for `--open`) opens nothing; `--port 8040` is a port found free.
- `addon-host serve` runs until it has printed its address, then is stopped as by Ctrl-C.
- `$SLURM_ARRAY_TASK_ID` is 0.
- Python examples run with `mask` (a boolean array of the photo's size) and `paths` (the
  photos) defined, and `n_workers=8` as 2, so that the cluster fits a machine of two
  processors.

    run-doc-examples.py REPOSITORY BUILD_FOLDER
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
from pathlib import Path

FENCE = re.compile(r"^```(sh|python)([^\n]*)\n(.*?)^```", re.S | re.M)
SERVE_LINE = re.compile(r"^(\S*addon-host) serve ", re.M)

SHELL_PRELUDE = r"""set -euo pipefail
# Runs `addon-host serve ...` until it prints its address, then stops it by SIGTERM, which it
# takes as Ctrl-C (a background job of a script starts with SIGINT ignored).
serve_until_address() {
  "$@" > serve.out 2>&1 &
  local pid=$!
  until grep -q 'http://127.0.0.1:' serve.out; do
    kill -0 "$pid" 2>/dev/null || { cat serve.out >&2; return 1; }
    sleep 0.1
  done
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 143 ]
}
"""

PYTHON_PRELUDE = """import glob as _glob
import addon_host as _module
mask = _module.read("mask.png")[0][:, :, 0] >= 128
paths = sorted(_glob.glob("photos/*.jpg"))
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return str(probe.getsockname()[1])


class Examples:
    def __init__(self, repository, build, folder):
        self.repository = repository
        self.build = build
        self.folder = folder
        self.prefix = folder / ".local"
        self.installed = False
        stand_ins = folder / "stand-ins"
        stand_ins.mkdir()
        (stand_ins / "xdg-open").write_text("#!/bin/sh\nexit 0\n")
        (stand_ins / "xdg-open").chmod(0o755)
        self.environment = dict(
            os.environ,
            HOME=str(folder),
            PATH=f"{stand_ins}:{build}/bin:{os.environ['PATH']}",
            PYTHONPATH=str(build / "python"),
            SLURM_ARRAY_TASK_ID="0",
            PYTHONDONTWRITEBYTECODE="1")
        self.environment.pop("ADDON_HOST_ADDONS", None)
        self._make_files()

    def _make_files(self):
        folder = self.folder
        for name in ("samples", "examples"):
            (folder / name).symlink_to(self.repository / name)
        shutil.copy(self.repository / "samples/coffee.png", folder / "photo.png")
        for name in ("scans", "photos", "out"):
            (folder / name).mkdir()
        (folder / "script.py").write_text("import addon_host\nprint(len(addon_host.addons()))\n")
        made = """
import numpy, addon_host
image, info = addon_host.read("photo.png")
for name in ("photo.jpg", "photo.webp", "scan.tif", "scans/a.tif", "scans/b.tif",
             "photos/a.jpg", "photos/b.jpg"):
    addon_host.write(name, image, info)
mask = numpy.zeros(image.shape, numpy.uint8)
mask[:, : image.shape[1] // 2] = 255
addon_host.write("mask.png", mask)
"""
        subprocess.run([sys.executable, "-c", made], cwd=folder, env=self.environment,
                       check=True)

    def _install(self):
        if not self.installed:
            subprocess.run(["cmake", "--install", str(self.build), "--prefix", str(self.prefix)],
                           check=True, stdout=subprocess.DEVNULL)
            self.installed = True

    def _substituted(self, text):
        text = text.replace("build/default/", f"{self.build}/")
        text = text.replace("--port 8040", f"--port {free_port()}")
        if "~/.local" in text or re.search(r"(?<![\w/])P/", text):
            self._install()
            text = text.replace("~/.local", str(self.prefix))
            text = re.sub(r"(?<![\w/])P/", f"{self.prefix}/", text)
        return text

    def run(self, language, code):
        code = self._substituted(code)
        if language == "sh":
            code = SERVE_LINE.sub(r"serve_until_address \1 serve ", code)
            command = ["bash", "-c", SHELL_PRELUDE + code]
        else:
            code = code.replace("n_workers=8", "n_workers=2")
            command = [sys.executable, "-c", PYTHON_PRELUDE + code]
        return subprocess.run(command, cwd=self.folder, env=self.environment,
                              capture_output=True, text=True, check=False)


def main():
    repository, build = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    pages = [repository / "README.md"] + sorted((repository / "docs").glob("*.md"))
    failures = 0
    ran = 0
    with tempfile.TemporaryDirectory() as temporary:
        examples = Examples(repository, build, Path(temporary))
        for page in pages:
            text = page.read_text()
            for match in FENCE.finditer(text):
                language, fence, code = match.groups()
                line = text.count("\n", 0, match.start()) + 1
                where = f"{page.relative_to(repository)}:{line}"
                if "not-run:" in fence:
                    reason = fence.split("not-run:", 1)[1].strip()
                    if not reason:
                        print(f"{where}: a not-run example must say why")
                        failures += 1
                    else:
                        print(f"{where}: not run ({reason})", flush=True)
                    continue
                done = examples.run(language, code)
                ran += 1
                if done.returncode != 0:
                    failures += 1
                    print(f"{where}: {language} example failed with status {done.returncode}\n"
                          f"--- the example ---\n{code}--- its standard error ---\n{done.stderr}")
                else:
                    print(f"{where}: ran", flush=True)
    print(f"{ran} examples ran, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

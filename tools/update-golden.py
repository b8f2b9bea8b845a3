#!/usr/bin/env python3
"""Reads the sweeps' output on standard input and takes what they report: the digests into
tests/sweeps/golden.txt (a changed digest in its line; a new add-on's runs on the samples as
new lines), the texts of `list` and `describe` into tests/sweeps/strings/. Look at the images it
names in golden-actual/, and read the texts' difference, before you keep them.

    build/default/bin/sweep_tests 2>&1 | tools/update-golden.py [--sweeps FOLDER]

--sweeps names another folder of golden.txt and strings/ (the default is tests/sweeps)."""
import argparse
import re
import shutil
import sys
from pathlib import Path

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("--sweeps", type=Path,
                    default=Path(__file__).resolve().parent.parent / "tests/sweeps")
sweeps = parser.parse_args().sweeps
listing = sweeps / "golden.txt"
report = sys.stdin.read()

found = {int(m.group(2)): m.group(1)
         for m in re.finditer(r"digest (\w+), expected \w+; the image is in \S+/line(\d+)-", report)}
lines = listing.read_text().split("\n")
for number, digest in sorted(found.items()):
    lines[number - 1] = digest + " " + lines[number - 1].split(" ", 1)[1]
    print(f"line {number}: {lines[number - 1]}")

# A new add-on: one line a sample, with the add-on's own settings.
added = []
for name, digest, sample in re.findall(
        r"(\S+) has no line in \S+; digest (\w+) on (\S+); the image is in", report):
    line = f"{digest} {name.lower()} {sample}"
    if line not in added:
        added.append(line)
        print(f"new line: {line}")
if added:
    if lines and lines[-1] == "":
        lines.pop()
    lines += added + [""]
listing.write_text("\n".join(lines))

(sweeps / "strings").mkdir(exist_ok=True)
for actual in sorted(set(re.findall(r"the actual output is in (\S+)", report))):
    stored = sweeps / "strings" / Path(actual).name
    shutil.copyfile(actual, stored)
    print(f"strings: {stored}")

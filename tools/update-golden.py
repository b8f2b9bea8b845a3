#!/usr/bin/env python3
"""Reads the sweeps' output on standard input and takes what they report: the digests into
tests/sweeps/golden.txt, the texts of `list` and `describe` into tests/sweeps/strings/. Look at
the images it names in golden-actual/, and read the texts' difference, before you keep them."""
import re
import shutil
import sys
from pathlib import Path

sweeps = Path(__file__).resolve().parent.parent / "tests/sweeps"
listing = sweeps / "golden.txt"
report = sys.stdin.read()

found = {int(m.group(2)): m.group(1)
         for m in re.finditer(r"digest (\w+), expected \w+; the image is in \S+/line(\d+)-", report)}
lines = listing.read_text().split("\n")
for number, digest in sorted(found.items()):
    lines[number - 1] = digest + " " + lines[number - 1].split(" ", 1)[1]
    print(f"line {number}: {lines[number - 1]}")
listing.write_text("\n".join(lines))

(sweeps / "strings").mkdir(exist_ok=True)
for actual in sorted(set(re.findall(r"the actual output is in (\S+)", report))):
    stored = sweeps / "strings" / Path(actual).name
    shutil.copyfile(actual, stored)
    print(f"strings: {stored.relative_to(sweeps.parent.parent)}")

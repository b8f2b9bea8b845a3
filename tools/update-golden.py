#!/usr/bin/env python3
"""Reads the golden sweep's output on standard input and writes the digests it reports into
tests/sweeps/golden.txt. Look at the images it names in golden-actual/ before you keep them."""
import re
import sys
from pathlib import Path

listing = Path(__file__).resolve().parent.parent / "tests/sweeps/golden.txt"
report = sys.stdin.read()
found = {int(m.group(2)): m.group(1)
         for m in re.finditer(r"digest (\w+), expected \w+; the image is in \S+/line(\d+)-", report)}
lines = listing.read_text().split("\n")
for number, digest in sorted(found.items()):
    lines[number - 1] = digest + " " + lines[number - 1].split(" ", 1)[1]
    print(f"line {number}: {lines[number - 1]}")
listing.write_text("\n".join(lines))

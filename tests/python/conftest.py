"""Fixtures of the module's tests: the built addon-host program run as a process, and small
images cut from the bundled photograph."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import addon_host

PROGRAM = os.environ["ADDON_HOST_PROGRAM"]
SAMPLES = Path(os.environ["ADDON_HOST_SAMPLES"])


def command_line(addon, source, target, settings=None, clicks=(), selection=None,
                 preview=False, extra=()):
    """Runs `addon-host run` on files; returns the finished process."""
    arguments = [PROGRAM, "run", addon, str(source), str(target), "--no-progress"]
    for label, value in (settings or {}).items():
        if isinstance(value, bool):
            value = "on" if value else "off"
        arguments += ["--set", f"{label}={value}"]
    for click in clicks:
        arguments += ["--click", ",".join(str(part) for part in click)]
    if selection is not None:
        arguments += ["--selection", str(selection)]
    if preview:
        arguments.append("--preview")
    arguments += list(extra)
    return subprocess.run(arguments, capture_output=True, text=True, check=False)


def command_line_result(tmp_path, addon, image, **options):
    """What `addon-host run` makes of `image` (an RGBA array) written as PNG: an RGBA array."""
    source = tmp_path / "command-input.png"
    target = tmp_path / "command-output.png"
    addon_host.write(source, image)
    done = command_line(addon, source, target, **options)
    assert done.returncode == 0, done.stderr
    return addon_host.read(target)[0]


def error_line(done):
    """The command line's one error line without the program's name."""
    lines = done.stderr.strip().splitlines()
    assert lines and lines[-1].startswith("addon-host: "), done.stderr
    return lines[-1][len("addon-host: "):]


@pytest.fixture(scope="session")
def photo():
    """A 96 x 72 RGBA crop of the bundled photograph, opaque."""
    image, _ = addon_host.read(SAMPLES / "coffee.png")
    return np.ascontiguousarray(image[150:222, 240:336])


@pytest.fixture(scope="session")
def translucent(photo):
    """The crop with alpha falling from 255 at the left to 0 at the right."""
    image = photo.copy()
    width = image.shape[1]
    image[:, :, 3] = (255 - np.arange(width) * 255 // (width - 1)).astype(np.uint8)
    return image

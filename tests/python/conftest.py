"""Fixtures of the module's tests: the built addon-host program run as a process, and small
images cut from the bundled photograph."""

import os
import struct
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


def tiff_bytes(rgb):
    """An uncompressed RGB TIFF made here, its directory before its pixels, so that a cut
    through the pixels leaves a file that can be read in part."""
    height, width, _ = rgb.shape
    entries = [(256, 3, width), (257, 3, height), (258, 3, 8), (259, 3, 1), (262, 3, 2),
               (273, 4, 0), (277, 3, 3), (278, 3, height), (279, 4, width * height * 3)]
    pixels_at = 8 + 2 + 12 * len(entries) + 4
    data = b"II*\0" + struct.pack("<IH", 8, len(entries))
    for tag, kind, value in entries:
        value = pixels_at if tag == 273 else value
        data += struct.pack("<HHI", tag, kind, 1)
        data += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
    return data + b"\0\0\0\0" + rgb.tobytes()


@pytest.fixture(scope="session")
def damaged(tmp_path_factory, photo):
    """PNG, JPEG and TIFF files of the crop cut off half-way through their pixels."""
    folder = tmp_path_factory.mktemp("damaged")
    files = {}
    for extension in ("png", "jpg", "tif"):
        whole = folder / f"whole.{extension}"
        if extension == "tif":
            whole.write_bytes(tiff_bytes(np.ascontiguousarray(photo[:, :, :3])))
        else:
            addon_host.write(whole, photo)
        data = whole.read_bytes()
        files[extension] = folder / f"cut.{extension}"
        files[extension].write_bytes(data[:len(data) // 2])
    return files

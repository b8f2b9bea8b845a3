"""The module inside a program whose own libraries define our class names (Selection, BBitmap,
Manipulator, ...): such a library is loaded into the global scope before addon_host is imported,
as a paint program's are, and every add-on run with a selection and through a session gives what
it gives here; a reference bound to the other program's classes ends that process loudly."""

import json
import os
import subprocess
import sys

import numpy as np

import addon_host

# (add-on, settings, clicks): every add-on, the interactive ones (also run through a session)
# with settings or clicks.
CASES = [
    ("grayscale", {}, []),
    ("histostretcher", {}, []),
    ("contourer", {}, []),
    ("radialwarper", {}, []),
    ("teq", {}, []),
    ("dedotter", {"Block Size": 6, "Reduce Resolution": True}, []),
    ("reducer", {"Palette Size": 8, "Dither Mode": "Floyd-Steinberg EDD"}, []),
    ("interference", {}, [[20, 10], [70, 20, "secondary"]]),
    ("inksplitter", {"Select C-M-Y-K:": "Magenta"}, []),
]

# Run in a process of its own: the other program's library comes first there.
INSIDE = """
import ctypes, json, sys
import numpy as np
ctypes.CDLL(sys.argv[1], mode=ctypes.RTLD_GLOBAL)
import addon_host
image, mask, folder = np.load(sys.argv[2]), np.load(sys.argv[3]), sys.argv[4]
for index, (addon, settings, clicks) in enumerate(json.loads(sys.argv[5])):
    clicks = [tuple(click) for click in clicks]
    result = addon_host.run(addon, image, settings, clicks, selection=mask)
    np.save(f"{folder}/run-{index}.npy", result)
    if not settings and not clicks:
        continue
    with addon_host.Session(addon, image, selection=mask) as session:
        for label, value in settings.items():
            session.set(label, value)
        for click in clicks:
            session.click(click[0], click[1], len(click) > 2)
        np.save(f"{folder}/preview-{index}.npy", session.preview())
        np.save(f"{folder}/accept-{index}.npy", session.accept())
"""


def selection_of(image):
    """A disc in the middle of the image."""
    height, width = image.shape[:2]
    rows, columns = np.mgrid[0:height, 0:width]
    return (rows - height / 2) ** 2 + (columns - width / 2) ** 2 < (min(height, width) / 3) ** 2


def test_every_add_on_beside_a_library_with_our_class_names(tmp_path, photo):
    mask = selection_of(photo)
    np.save(tmp_path / "image.npy", photo)
    np.save(tmp_path / "mask.npy", mask)
    done = subprocess.run(
        [sys.executable, "-c", INSIDE, os.environ["CLASHING_CLASSES_LIBRARY"],
         str(tmp_path / "image.npy"), str(tmp_path / "mask.npy"), str(tmp_path),
         json.dumps(CASES)],
        capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    for index, (addon, settings, clicks) in enumerate(CASES):
        clicks = [tuple(click) for click in clicks]
        expected = addon_host.run(addon, photo, settings, clicks, selection=mask)
        assert np.array_equal(np.load(tmp_path / f"run-{index}.npy"), expected), addon
        if settings or clicks:
            assert np.array_equal(np.load(tmp_path / f"accept-{index}.npy"), expected), addon
            preview = addon_host.run(addon, photo, settings, clicks, selection=mask, preview=True)
            assert np.array_equal(np.load(tmp_path / f"preview-{index}.npy"), preview), addon

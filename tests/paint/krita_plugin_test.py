"""The Krita plug-in inside the real Krita, headless: one kritarunner run (krita_inside.py) takes
every case below on a plug-in installed into a temporary prefix and linked into a private HOME,
as a user installs it. For every add-on, with the settings and clicks of the command-line tests,
without a selection and with a rectangular and a free-hand one, the layer after the plug-in is
`addon-host run` on the exported layer with the selection saved as a mask, pixel for pixel; Edit
> Undo gives the layer back. A 16-bit image, an add-on that cannot load and one that gives no
result each give one message and leave the layer as it was."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

BUILD = Path(os.environ["ADDON_HOST_BUILD"])
SOURCE = Path(__file__).resolve().parent
# The built module, and the plug-in's own parts for the names it gives the add-ons.
sys.path[:0] = [str(BUILD / "python"), str(SOURCE.parent.parent / "paint" / "krita")]

import addon_host  # noqa: E402
from addon_host_krita import core  # noqa: E402

PROGRAM = BUILD / "bin" / "addon-host"
SAMPLE = Path(os.environ["ADDON_HOST_SAMPLES"]) / "coffee.png"
# The broken add-ons of the loader's and the module's tests.
BROKEN_ADD_ONS = [BUILD / "bin" / "broken-add-ons" / "Broken_version.so",
                  BUILD / "bin" / "test-add-ons" / "NoResult.so"]
KRITA_SECONDS = 300
# The plug-in's undoable write: a copy of the layer with the result takes the layer's place.
WRITE_STEPS = ["Add Layer", "Remove Layer"]

# (add-on, settings, clicks): every add-on as the command-line tests run it.
ADD_ONS = [
    ("Grayscale", [], []),
    ("Histostretcher", [], []),
    ("Contourer", [], []),
    ("Radialwarper", [], []),
    ("Teq", [], []),
    ("Dedotter", [["Block Size", 6], ["Reduce Resolution", "on"]], []),
    ("Reducer", [["Palette Size", "8"], ["Dither Mode", "Floyd-Steinberg EDD"],
                 ["Palette Mode", "GLA Palette"]], []),
    ("Interference", [], [[40, 30, False], [120, 70, True]]),
    ("Inksplitter", [["Select C-M-Y-K:", "Magenta"]], []),
]
SELECTIONS = [None, "rectangle", "freehand"]
RUN_CASES = [
    {"name": f"{addon}-{selection or 'whole'}", "addon": addon, "settings": settings,
     "clicks": clicks, "selection": selection}
    for addon, settings, clicks in ADD_ONS for selection in SELECTIONS]
MESSAGE_CASES = [
    {"name": "sixteen-bit", "addon": "Grayscale", "depth": "U16", "expect": "16-bit integer"},
    {"name": "cannot-load", "addon": "Broken_version", "addons_folder": "broken",
     "expect": "cannot be loaded"},
    {"name": "no-result", "addon": "NoResult", "addons_folder": "broken",
     "expect": "gave no result"},
]
# The dialog's Cancel, after a setting changed and previewed.
CANCEL_CASE = {"name": "cancelled", "addon": "Reducer", "settings": [["Palette Size", "4"]],
               "cancel": True}


def krita_missing():
    return shutil.which("kritarunner") is None


pytestmark = pytest.mark.skipif(krita_missing(), reason="Krita is not installed")


def layer_image(path):
    """A layer written as PNG, as an RGBA array."""
    return addon_host.read(path)[0]


def sample_layer(work):
    """A 160 x 100 crop of the photograph, a part of it translucent."""
    image, _ = addon_host.read(SAMPLE)
    crop = np.ascontiguousarray(image[140:240, 220:380])
    crop[:40, :60, 3] = np.linspace(0, 255, 60, dtype=np.uint8)
    path = work / "image.png"
    addon_host.write(path, crop)
    return path


@pytest.fixture(scope="module")
def krita(tmp_path_factory):
    """Installs, links the plug-in into a private HOME, runs every case in one Krita start."""
    root = tmp_path_factory.mktemp("krita")
    prefix, home, work = root / "prefix", root / "home", root / "work"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                   capture_output=True)
    pykrita = home / ".local" / "share" / "krita" / "pykrita"
    scripts = home / ".local" / "share" / "kritarunner" / "pykrita"
    for folder in (pykrita, scripts, work, work / "broken"):
        folder.mkdir(parents=True)
    plugin = prefix / "share" / "addon-host" / "krita"
    (pykrita / "addon_host_krita").symlink_to(plugin / "addon_host_krita")
    (pykrita / "addon_host_krita.desktop").symlink_to(plugin / "addon_host_krita.desktop")
    shutil.copy(SOURCE / "krita_inside.py", scripts / "krita_inside.py")
    for broken in BROKEN_ADD_ONS:
        shutil.copy(broken, work / "broken" / broken.name)
    cases = [dict(case) for case in RUN_CASES + MESSAGE_CASES + [CANCEL_CASE]]
    for case in cases:
        if "addons_folder" in case:
            case["addons_folder"] = str(work / case["addons_folder"])
    plan = {"pykrita": str(pykrita), "image": str(sample_layer(work)), "cases": cases}
    (work / "cases.json").write_text(json.dumps(plan))
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("XDG_", "ADDON_HOST_ADDONS", "PYTHONPATH"))}
    environment.update(HOME=str(home), QT_QPA_PLATFORM="offscreen",
                       XDG_CONFIG_HOME=str(home / ".config"),
                       XDG_DATA_HOME=str(home / ".local" / "share"),
                       XDG_CACHE_HOME=str(home / ".cache"),
                       XDG_RUNTIME_DIR=str(home / "runtime"))
    (home / "runtime").mkdir(mode=0o700)
    # No OpenGL canvas: the offscreen platform has no OpenGL, and Krita's probe of it fails.
    (home / ".config").mkdir()
    (home / ".config" / "kritadisplayrc").write_text("[General]\nOpenGLRenderer=none\n")
    done = subprocess.run(["kritarunner", "-s", "krita_inside", str(work)], env=environment,
                          capture_output=True, text=True, timeout=KRITA_SECONDS, check=False)
    results = work / "results.json"
    assert done.returncode == 0 and results.exists(), done.stdout[-3000:] + done.stderr[-3000:]
    return work, json.loads(results.read_text())


def command_result(work, case):
    """addon-host run on the exported layer, with the selection saved as a mask."""
    name = case["name"]
    arguments = [str(PROGRAM), "run", case["addon"].lower(), str(work / f"{name}-before.png"),
                 str(work / f"{name}-expected.png"), "--no-progress"]
    for label, value in case["settings"]:
        arguments += ["--set", f"{label}={value}"]
    for x, y, secondary in case["clicks"]:
        arguments += ["--click", f"{x},{y}" + (",secondary" if secondary else "")]
    if case["selection"] is not None:
        arguments += ["--selection", str(work / f"{name}-mask.png")]
    done = subprocess.run(arguments, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return layer_image(work / f"{name}-expected.png")


def test_every_add_on_is_in_the_menu(krita):
    """The Add-ons menu lists each add-on by its label, its description as the tip, and its
    entry is the action the cases trigger."""
    _, results = krita
    menu = results["menu"]
    expected = [(core.menu_label(entry), entry["summary"]) for entry in core.entries()]
    assert sorted(zip(menu["entries"], menu["tips"])) == sorted(expected)
    assert len(expected) == len(ADD_ONS)
    assert sorted(menu["names"]) == sorted(f"addon_host_{addon}" for addon, _, _ in ADD_ONS)


@pytest.mark.parametrize("case", RUN_CASES, ids=[case["name"] for case in RUN_CASES])
def test_the_layer_is_the_commands_result(krita, case):
    work, results = krita
    report = results["cases"][case["name"]]
    assert "error" not in report, report.get("error")
    assert report["messages"] == []
    expected = command_result(work, case)
    after = layer_image(work / f"{case['name']}-after.png")
    assert np.array_equal(after, expected), "the layer differs from addon-host run"
    assert report["active_name"] == report["original_name"]
    assert report["added_history"] == WRITE_STEPS
    assert report["undone"], "undo did not give the layer back"
    assert report["undone_layers"].count("painted") == 1, report["undone_layers"]


@pytest.mark.parametrize("case", MESSAGE_CASES, ids=[case["name"] for case in MESSAGE_CASES])
def test_one_message_and_the_layer_untouched(krita, case):
    _, results = krita
    report = results["cases"][case["name"]]
    assert "error" not in report, report.get("error")
    assert len(report["messages"]) == 1, report["messages"]
    assert case["expect"] in report["messages"][0]
    assert report["unchanged"]
    assert report["added_history"] == []


def test_cancel_leaves_the_layer_as_it_was(krita):
    work, results = krita
    report = results["cases"][CANCEL_CASE["name"]]
    assert "error" not in report, report.get("error")
    assert (work / "cancelled-preview.png").exists(), "the dialog previewed nothing"
    assert report["messages"] == []
    assert report["unchanged"]
    assert report["added_history"] == []

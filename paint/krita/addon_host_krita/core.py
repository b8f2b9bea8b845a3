"""What the Krita plug-in does with pixels and add-ons, without Krita: finding the addon_host
module, the layer's bytes to arrays and back, the selection as the host's mask, which layers the
add-ons take, and running an add-on off the user interface's thread with its progress.

Krita's paint layers hand their pixels over as bytes in B, G, R, A order, 8 bits a sample for
an 8-bit RGBA layer; a selection as one byte a pixel, 0 to 255. addon_host takes and gives
height x width x 4 arrays in R, G, B, A order and a mask of gray levels, selected from 128 up.
"""

import math
import os
import re
import sys
import threading

# Where the installed module lies from this package: <prefix>/share/addon-host/krita/
# addon_host_krita/ holds the plug-in, <prefix>/lib/python3/dist-packages the module.
_PREFIX_FROM_PACKAGE = ("..", "..", "..", "..")
_MODULE_FOLDER_IN_PREFIX = ("lib", "python3", "dist-packages")


def installed_module_folder(package_file=__file__):
    """The folder of the addon_host module installed with this plug-in, found from the plug-in's
    own real place (the user's pykrita folder holds links to it)."""
    package = os.path.dirname(os.path.realpath(package_file))
    prefix = os.path.normpath(os.path.join(package, *_PREFIX_FROM_PACKAGE))
    return os.path.join(prefix, *_MODULE_FOLDER_IN_PREFIX)


def use_installed_module():
    """Puts the installed module's folder first on sys.path, when it is there."""
    folder = installed_module_folder()
    if os.path.isdir(os.path.join(folder, "addon_host")) and folder not in sys.path:
        sys.path.insert(0, folder)


use_installed_module()

import numpy as np  # noqa: E402

import addon_host  # noqa: E402

# The one layer kind the add-ons take as it is: Krita's names for its colour model and depth.
DIRECT_MODEL = "RGBA"
DIRECT_DEPTH = "U8"
_DEPTH_NAMES = {"U8": "8-bit integer", "U16": "16-bit integer", "F16": "16-bit float",
                "F32": "32-bit float", "F64": "64-bit float"}
_MODEL_NAMES = {"RGBA": "RGB", "GRAYA": "gray", "CMYKA": "CMYK", "LABA": "L*a*b*",
                "XYZA": "XYZ", "YCbCrA": "YCbCr", "A": "alpha"}
# B, G, R, A to R, G, B, A and back: the same swap.
_SWAP_RED_AND_BLUE = [2, 1, 0, 3]
BYTES_PER_PIXEL = 4
# A number field whose values say no range.
_NUMBER_FIELD_LIMITS = (-2147483648, 2147483647)
# How often the user interface's thread looks at a running add-on, in seconds.
_POLL_SECONDS = 0.05


class PluginError(Exception):
    """What the plug-in tells the user in one message; the layer is left as it was."""


def layer_refusal(node_type, color_model, color_depth):
    """None for a layer the add-ons work on (an 8-bit RGBA paint layer), else the message that
    says why not, naming the kind. Other depths are refused rather than converted: 8 bits a
    sample would lose what the user has in them."""
    if node_type != "paintlayer":
        return f"The add-ons work on paint layers; the active layer is a {node_type}."
    if color_model == DIRECT_MODEL and color_depth == DIRECT_DEPTH:
        return None
    model = _MODEL_NAMES.get(color_model, color_model)
    depth = _DEPTH_NAMES.get(color_depth, color_depth)
    return (f"The add-ons work on 8-bit RGBA layers; the active layer is {depth} {model}. "
            "Convert the image (Image > Convert Image Color Space) to 8-bit integer RGB/Alpha "
            "to use them.")


def array_from_layer_bytes(data, width, height):
    """A height x width x 4 RGBA array from a layer's B, G, R, A bytes."""
    expected = width * height * BYTES_PER_PIXEL
    if len(data) != expected:
        raise PluginError(f"The layer gave {len(data)} bytes for {width} x {height} pixels, "
                          f"not {expected}.")
    pixels = np.frombuffer(bytes(data), np.uint8).reshape(height, width, BYTES_PER_PIXEL)
    return np.ascontiguousarray(pixels[:, :, _SWAP_RED_AND_BLUE])


def layer_bytes_from_array(image):
    """A layer's B, G, R, A bytes from an RGBA array."""
    return np.ascontiguousarray(image[:, :, _SWAP_RED_AND_BLUE]).tobytes()


def mask_from_selection_bytes(data, width, height):
    """The selection's bytes (one a pixel) as the host's mask of gray levels, or None for no
    selection. The host selects a pixel from 128 up, so a soft edge is cut at its middle."""
    if data is None:
        return None
    if len(data) != width * height:
        raise PluginError(f"The selection gave {len(data)} bytes for {width} x {height} pixels.")
    return np.frombuffer(bytes(data), np.uint8).reshape(height, width).copy()


def preview_point(x, y):
    """The point an add-on is given for a press on pixel (x, y) of the preview, in pixels of
    the layer: the pixel's corner, as the command line's --click X,Y gives it."""
    return float(math.floor(x)), float(math.floor(y))


def entries(addons_folder=None):
    """The add-ons the plug-in offers, each addon_host's record with its one-line description
    as "summary" (the host's line where it has one, else the add-on's help)."""
    found = addon_host.addons() if addons_folder is None else addon_host.addons(
        addons_folder=addons_folder)
    records = []
    for entry in found:
        record = dict(entry)
        record.setdefault("label", entry.get("file", "?"))
        record["summary"] = entry.get("summary") or entry.get("help") or ""
        records.append(record)
    return records


def menu_label(entry):
    """The label of the add-on's menu entry, without the ellipsis its own label may end with
    (Krita's menu entries carry none)."""
    return entry["label"].rstrip("…").rstrip(".").strip() or entry.get("file", "?")


def run_in_background(work, report, wait):
    """Runs work(progress) on a thread of its own and returns what it returns (or raises what it
    raises). progress(part) may be called from any thread, with the part done from 0 to 1;
    meanwhile the calling thread calls wait() (which keeps the user interface alive) and
    report(part) with the latest part, so that nothing of the interface is touched from the
    add-on's thread."""
    state = {"part": 0.0}
    outcome = {}

    def progress(part):
        state["part"] = float(part)

    def body():
        try:
            outcome["value"] = work(progress)
        except BaseException as error:  # handed to the calling thread
            outcome["error"] = error

    thread = threading.Thread(target=body, name="addon-host add-on", daemon=True)
    thread.start()
    while thread.is_alive():
        wait()
        report(state["part"])
        thread.join(_POLL_SECONDS)
    report(state["part"])
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


def failure_message(entry, error):
    """The one message for an add-on that could not load or gave no result."""
    name = entry.get("label", entry.get("file", "The add-on"))
    if isinstance(error, addon_host.LoadError):
        return f"{name} cannot be loaded: {error}"
    if isinstance(error, addon_host.AddOnError):
        return f"{name} gave no result; the layer is unchanged."
    return f"{name}: {error}"


def menu_items(values):
    """A menu control's items from its "values" text: '"Cyan", "Magenta"'."""
    return re.findall(r'"((?:[^"\\]|\\.)*)"', values)


def number_range(values):
    """A number field's (lowest, highest) from its "values" text: 'whole numbers 0 to 99999'."""
    found = re.findall(r"-?\d+", values)
    if len(found) >= 2:
        return int(found[0]), int(found[1])
    return _NUMBER_FIELD_LIMITS


def shown_value(control):
    """What a control shows now, as the session's set() takes it: an int for a number field, a
    bool for a check box, an item's label for a menu."""
    shown = control["shown"]
    if control["kind"] == "number field":
        try:
            return int(shown)
        except ValueError:
            return 0
    if control["kind"] == "check box":
        return shown == "on"
    items = menu_items(shown)
    return items[0] if items else shown

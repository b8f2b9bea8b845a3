"""The Krita plug-in's parts that need no Krita, on Debian's Python: where it finds the module,
the layer's bytes and the selection, which layers it refuses, the add-on run off the calling
thread, and its dialog (PyQt5, offscreen) against addon_host's own sessions."""

import os
import threading
import time

import numpy as np
import pytest

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

import addon_host  # noqa: E402
from addon_host_krita import core  # noqa: E402

SAMPLES = os.environ["ADDON_HOST_SAMPLES"]


@pytest.fixture(scope="module")
def photo():
    image, _ = addon_host.read(os.path.join(SAMPLES, "coffee.png"))
    return np.ascontiguousarray(image[150:222, 240:336])


def test_the_module_is_found_from_the_plugins_real_place(tmp_path):
    installed = tmp_path / "prefix" / "share" / "addon-host" / "krita" / "addon_host_krita"
    installed.mkdir(parents=True)
    (installed / "core.py").write_text("")
    pykrita = tmp_path / "home" / "pykrita"
    pykrita.mkdir(parents=True)
    (pykrita / "addon_host_krita").symlink_to(installed)
    found = core.installed_module_folder(str(pykrita / "addon_host_krita" / "core.py"))
    assert found == str(tmp_path / "prefix" / "lib" / "python3" / "dist-packages")


@pytest.mark.parametrize("kind, refused", [
    (("paintlayer", "RGBA", "U8"), None),
    (("paintlayer", "RGBA", "U16"), "16-bit integer RGB"),
    (("paintlayer", "RGBA", "F32"), "32-bit float RGB"),
    (("paintlayer", "GRAYA", "U8"), "8-bit integer gray"),
    (("paintlayer", "CMYKA", "U8"), "8-bit integer CMYK"),
    (("grouplayer", "RGBA", "U8"), "grouplayer"),
])
def test_layers_the_add_ons_take(kind, refused):
    message = core.layer_refusal(*kind)
    if refused is None:
        assert message is None
    else:
        assert refused in message


def test_layer_bytes_are_blue_green_red_alpha(photo):
    data = core.layer_bytes_from_array(photo)
    assert data[:4] == bytes(photo[0, 0, [2, 1, 0, 3]])
    height, width = photo.shape[:2]
    assert np.array_equal(core.array_from_layer_bytes(data, width, height), photo)
    with pytest.raises(core.PluginError):
        core.array_from_layer_bytes(data[:-1], width, height)
    with pytest.raises(core.PluginError):
        core.mask_from_selection_bytes(bytes(width * height - 1), width, height)
    assert core.mask_from_selection_bytes(None, width, height) is None


@pytest.mark.parametrize("pressed, point", [((3.0, 4.0), (3.0, 4.0)), ((3.99, 0.5), (3.0, 0.0)),
                                            ((0.0, 71.9), (0.0, 71.0))])
def test_a_press_is_the_pixels_corner(pressed, point):
    assert core.preview_point(*pressed) == point


def test_the_controls_texts():
    assert core.menu_items('"Cyan", "Magenta", "blacK"') == ["Cyan", "Magenta", "blacK"]
    assert core.number_range("whole numbers 0 to 99999") == (0, 99999)
    assert core.shown_value({"kind": "menu", "shown": '"256"'}) == "256"
    assert core.shown_value({"kind": "check box", "shown": "on"}) is True
    assert core.shown_value({"kind": "number field", "shown": "4"}) == 4


def test_the_work_runs_off_the_calling_thread():
    caller = threading.current_thread()
    parts, waits = [], []

    def work(progress):
        assert threading.current_thread() is not caller
        progress(0.5)
        return "done"

    assert core.run_in_background(work, parts.append, lambda: waits.append(1)) == "done"
    assert parts[-1] == 0.5

    def failing(progress):
        raise addon_host.AddOnError("no result")

    with pytest.raises(addon_host.AddOnError):
        core.run_in_background(failing, parts.append, lambda: None)


def entry_of(file):
    return [entry for entry in core.entries() if entry["file"] == file][0]


@pytest.fixture(scope="module")
def application():
    from PyQt5.QtWidgets import QApplication
    return QApplication.instance() or QApplication([])


def open_dialog(file, image):
    from addon_host_krita.dialog import AddOnDialog
    return AddOnDialog(entry_of(file), lambda: addon_host.Session(file, image))


def choose(menu, text):
    """Picks `text` in a menu as a user does."""
    menu.setCurrentIndex(menu.findText(text))
    menu.activated.emit(menu.currentIndex())


def test_the_dialog_previews_resets_and_accepts(application, photo):
    dialog = open_dialog("Reducer", photo)
    menu = dialog.widget("Palette Size")
    choose(menu, "8")
    dialog.wait_for_preview()
    assert np.array_equal(dialog.shown_preview, addon_host.run(
        "reducer", photo, {"Palette Size": "8"}, preview=True))
    dialog.reset()
    dialog.wait_for_preview()
    assert menu.currentText() == "256"
    fresh = open_dialog("Reducer", photo)
    fresh.wait_for_preview()
    assert np.array_equal(dialog.shown_preview, fresh.shown_preview)
    fresh.reject()
    choose(dialog.widget("Dither Mode"), "N-Candidate")
    dialog.accept()
    assert not dialog.busy
    assert np.array_equal(dialog.result_pixels(), addon_host.run(
        "reducer", photo, {"Dither Mode": "N-Candidate"}))


def test_the_dialog_answers_while_a_slow_preview_computes(application, photo, tmp_path,
                                                         monkeypatch):
    """The gated add-on's previews wait, with Wait on, until the test opens their gate: the
    changes made meanwhile are taken at once and previewed together after it; OK writes the
    last settings."""
    gate = tmp_path / "gate"
    monkeypatch.setenv("GATED_ADD_ON_GATE", str(gate))
    gated = os.environ["GATED_ADD_ON"]
    from addon_host_krita.dialog import AddOnDialog
    dialog = AddOnDialog({"label": "Gated", "file": "Gated"},
                         lambda: addon_host.Session(gated, photo))
    dialog.wait_for_preview()
    dialog.widget("Wait").setChecked(True)
    waiting = tmp_path / "gate.waiting"
    for _ in range(6000):
        if waiting.exists():
            break
        application.processEvents()
        time.sleep(0.01)
    assert waiting.exists(), "the preview did not start"
    dialog.widget("Level").setValue(5)
    choose(dialog.widget("Tint"), "Green")
    application.processEvents()
    assert dialog.busy and not gate.exists()
    assert dialog.widget("Level").value() == 5
    assert dialog.widget("Tint").currentText() == "Green"
    shown = []
    dialog._worker.shown.connect(lambda preview: shown.append(preview[3]))
    gate.write_text("")
    settings = {"Wait": True, "Level": 5, "Tint": "Green"}
    dialog.accept()
    assert dialog.result() == 1 and not dialog.busy
    # The preview that waited (the first request), then one for both changes made meanwhile.
    assert shown == [1, 3], shown
    assert np.array_equal(dialog.shown_preview,
                          addon_host.run(gated, photo, settings, preview=True))
    assert np.array_equal(dialog.result_pixels(), addon_host.run(gated, photo, settings))


def test_a_press_on_the_preview_is_the_commands_click(application, photo):
    from PyQt5.QtCore import Qt
    from PyQt5.QtTest import QTest
    dialog = open_dialog("Interference", photo)
    QTest.mouseClick(dialog.preview, Qt.LeftButton, Qt.NoModifier,
                     dialog.preview.widget_point(20, 10))
    QTest.mouseClick(dialog.preview, Qt.RightButton, Qt.NoModifier,
                     dialog.preview.widget_point(70, 30))
    dialog.wait_for_preview()
    expected = addon_host.run("interference", photo, clicks=[(20, 10), (70, 30, "secondary")],
                              preview=True)
    assert np.array_equal(dialog.shown_preview, expected)
    dialog.reject()
    assert dialog.result() == 0

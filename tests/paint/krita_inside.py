"""Run inside Krita by kritarunner (`kritarunner -s krita_inside WORK`): opens a window, makes
the cases' documents, triggers the plug-in's menu actions, drives its dialog as a user would,
and writes what it saw into WORK (the layer before, the mask, the layer after and after undo,
the messages and the undo history) for krita_plugin_test.py to compare with addon-host run."""

import json
import os
import sys
import traceback

import numpy as np
from krita import Krita, Selection
from PyQt5.QtCore import QMimeData, Qt
from PyQt5.QtTest import QTest
from PyQt5.QtWidgets import (QAbstractItemView, QApplication, QCheckBox, QComboBox, QDialog,
                             QDialogButtonBox, QSpinBox)

HISTORY_DOCKER = "History"


def history_entries():
    """The texts of the undo history docker's entries, up to the current one."""
    for docker in Krita.instance().dockers():
        if docker.objectName() == HISTORY_DOCKER:
            view = docker.findChildren(QAbstractItemView)[0]
            model = view.model()
            current = view.currentIndex().row() if view.currentIndex().isValid() else -1
            rows = model.rowCount() if current < 0 else current + 1
            return [model.index(row, 0).data() for row in range(rows)]
    raise RuntimeError("no undo history docker")


def settle(document):
    document.waitForDone()
    QApplication.processEvents()
    document.waitForDone()


def rgba(node, width, height):
    from addon_host_krita import core
    return core.array_from_layer_bytes(node.pixelData(0, 0, width, height), width, height)


def make_document(window, case, image):
    height, width = image.shape[:2]
    document = Krita.instance().createDocument(width, height, case["name"], "RGBA",
                                               case.get("depth", "U8"), "", 72.0)
    window.addView(document)
    node = document.createNode("painted", "paintlayer")
    document.rootNode().addChildNode(node, None)
    document.setActiveNode(node)
    settle(document)
    if case.get("depth", "U8") == "U8":
        from addon_host_krita import core
        node.setPixelData(core.layer_bytes_from_array(image), 0, 0, width, height)
    else:
        # 16 bits a sample, B, G, R, A: the 8-bit values widened.
        wide = image[:, :, [2, 1, 0, 3]].astype("<u2") * 257
        node.setPixelData(wide.tobytes(), 0, 0, width, height)
    selection = case.get("selection")
    if selection is not None:
        chosen = Selection()
        if selection == "rectangle":
            chosen.select(width // 5, height // 4, width // 2, height // 2, 255)
        else:
            chosen.setPixelData(freehand_mask(width, height).tobytes(), 0, 0, width, height)
        document.setSelection(chosen)
    document.refreshProjection()
    settle(document)
    return document, node


def freehand_mask(width, height):
    """A lasso's blob with a soft edge: every level from 0 to 255 across it."""
    rows, columns = np.mgrid[0:height, 0:width]
    centre_x, centre_y = width * 0.55, height * 0.45
    angle = np.arctan2(rows - centre_y, columns - centre_x)
    radius = min(width, height) * (0.3 + 0.08 * np.sin(3 * angle))
    distance = np.hypot(columns - centre_x, rows - centre_y)
    return np.clip((radius - distance) * 40 + 128, 0, 255).astype(np.uint8)


def driver(case, seen):
    """The user in the dialog: the case's settings and clicks, then OK."""

    def ask(dialog):
        dialog.show()
        QApplication.processEvents()
        for label, value in case.get("settings", []):
            widget = dialog.widget(label)
            if isinstance(widget, QSpinBox):
                widget.setValue(int(value))
            elif isinstance(widget, QCheckBox):
                widget.setChecked(value in (True, "on"))
            elif isinstance(widget, QComboBox):
                index = widget.findText(str(value), Qt.MatchFixedString)
                widget.setCurrentIndex(index)
                widget.activated.emit(index)
            QApplication.processEvents()
        for x, y, secondary in case.get("clicks", []):
            button = Qt.RightButton if secondary else Qt.LeftButton
            QTest.mouseClick(dialog.preview, button, Qt.NoModifier,
                             dialog.preview.widget_point(x, y))
        # As a user looks at the preview before OK or Cancel.
        dialog.wait_for_preview()
        seen["preview"] = dialog.shown_preview.copy()
        button = QDialogButtonBox.Cancel if case.get("cancel") else QDialogButtonBox.Ok
        dialog.buttons.button(button).click()
        return dialog.result() == QDialog.Accepted

    return ask


def run_case(window, extension, case, image, work):
    import addon_host
    from addon_host_krita import core, extension as face
    name = case["name"]
    document, node = make_document(window, case, image)
    height, width = image.shape[:2]
    before_bytes = bytes(node.pixelData(0, 0, width, height))
    if case.get("depth", "U8") == "U8":
        addon_host.write(f"{work}/{name}-before.png", rgba(node, width, height))
    selection = document.selection()
    if selection is not None:
        levels = core.mask_from_selection_bytes(selection.pixelData(0, 0, width, height), width,
                                                height)
        mask = np.stack([levels, levels, levels, np.full_like(levels, 255)], axis=2)
        addon_host.write(f"{work}/{name}-mask.png", mask)
    history = history_entries()
    messages, seen = [], {}
    extension.tell = messages.append
    extension.ask = driver(case, seen)
    if "addons_folder" in case:
        entry = [e for e in core.entries(case["addons_folder"]) if e["file"] == case["addon"]][0]
        extension.run(entry)
    else:
        Krita.instance().action(face.ACTION_PREFIX + case["addon"]).trigger()
    settle(document)
    active = document.activeNode()
    report = {"messages": messages, "added_history": history_entries()[len(history):],
              "active_name": active.name(), "original_name": "painted"}
    if case.get("depth", "U8") == "U8":
        addon_host.write(f"{work}/{name}-after.png", rgba(active, width, height))
    report["unchanged"] = bytes(active.pixelData(0, 0, width, height)) == before_bytes
    if "preview" in seen:
        addon_host.write(f"{work}/{name}-preview.png", seen["preview"])
    undo = Krita.instance().action("edit_undo")
    for _ in report["added_history"]:
        undo.trigger()
        settle(document)
    back = document.activeNode()
    report["undone_layers"] = [n.name() for n in document.topLevelNodes()]
    report["undone"] = bytes(back.pixelData(0, 0, width, height)) == before_bytes
    document.setModified(False)
    return report


def menu_entries():
    """The texts and tips of the entries in the plug-in's Add-ons menu (which Krita puts under
    Tools > Scripts; kritarunner's window has no menu bar to put it in)."""
    from addon_host_krita import extension as face
    found = Krita.instance().action(face.MENU_ACTION)
    actions = found.menu().actions() if found is not None and found.menu() is not None else []
    return {"entries": [action.text() for action in actions],
            "tips": [action.statusTip() for action in actions],
            "names": [action.objectName() for action in actions]}


def __main__(args):
    work = args[0]
    exit_status = 0
    try:
        with open(os.path.join(work, "cases.json"), encoding="utf-8") as file:
            plan = json.load(file)
        sys.path.insert(0, plan["pykrita"])
        # The plug-in registers its extension, as at Krita's start, and finds the module.
        import addon_host_krita  # noqa: F401
        import addon_host
        from addon_host_krita.extension import AddOnHostExtension
        # The offscreen platform has no clipboard until something is put there; Krita's main
        # window reads it.
        QApplication.clipboard().setMimeData(QMimeData())
        window = Krita.instance().openWindow()
        extension = [e for e in Krita.instance().extensions()
                     if isinstance(e, AddOnHostExtension)][0]
        image, _ = addon_host.read(plan["image"])
        results = {"menu": menu_entries(), "cases": {}}
        for case in plan["cases"]:
            try:
                results["cases"][case["name"]] = run_case(window, extension, case, image, work)
            except Exception:
                results["cases"][case["name"]] = {"error": traceback.format_exc()}
        with open(os.path.join(work, "results.json"), "w", encoding="utf-8") as file:
            json.dump(results, file, indent=1)
    except Exception:
        traceback.print_exc()
        exit_status = 1
    sys.stdout.flush()
    sys.stderr.flush()
    # Krita's teardown of a window opened by a script ends offscreen by a crash of its own;
    # the results are written, so the process ends here.
    os._exit(exit_status)

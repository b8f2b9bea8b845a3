"""Krita's side of the plug-in: a menu entry per add-on under Tools > Scripts > Add-ons, the
active layer's pixels and the selection in, the dialog, progress, one message when something
is wrong, and the result written back so that Edit > Undo gives the layer back."""

from krita import Extension, Krita
from PyQt5.QtCore import QEventLoop, Qt
from PyQt5.QtWidgets import QApplication, QDialog, QMenu, QMessageBox, QProgressDialog

from . import core  # first: it puts the installed addon_host module on the path

import addon_host  # noqa: E402

from .dialog import AddOnDialog  # noqa: E402

MENU_ACTION = "addon_host_addons"
MENU_LOCATION = "tools/scripts"
MENU_TEXT = "Add-ons"
ACTION_PREFIX = "addon_host_"
MESSAGE_TITLE = "Add-ons"
# The progress bar's steps, and how long an add-on runs before it is shown, in milliseconds.
PROGRESS_STEPS = 1000
PROGRESS_DELAY_MS = 400
EVENTS_MS = 50


def action_name(entry):
    """The name of the add-on's action in Krita (its shortcut settings use it)."""
    return ACTION_PREFIX + entry.get("file", "unknown")


class AddOnHostExtension(Extension):
    """The add-ons in Krita's menus. `ask` (shows the dialog; True for OK) and `tell` (shows a
    message) are attributes so that a script can drive the plug-in without a user."""

    def __init__(self, parent):
        super().__init__(parent)
        self.ask = lambda dialog: dialog.exec_() == QDialog.Accepted
        self.tell = self._message_box
        self._entries = None
        self._listing_error = None

    def setup(self):
        pass

    def entries(self):
        """The add-ons found, listed once."""
        if self._entries is None:
            try:
                self._entries = core.entries()
            except (OSError, addon_host.LoadError) as error:
                self._entries, self._listing_error = [], str(error)
        return self._entries

    def createActions(self, window):  # noqa: N802 (Krita's name)
        submenu = QMenu(MENU_TEXT, window.qwindow())
        window.createAction(MENU_ACTION, MENU_TEXT, MENU_LOCATION).setMenu(submenu)
        for entry in self.entries():
            action = window.createAction(action_name(entry), core.menu_label(entry), "")
            submenu.addAction(action)
            action.setStatusTip(entry["summary"])
            action.setToolTip(entry["summary"])
            action.triggered.connect(lambda checked=False, entry=entry: self.run(entry))
        if self._listing_error is not None:
            action = window.createAction(ACTION_PREFIX + "unavailable", "No add-ons found", "")
            submenu.addAction(action)
            action.triggered.connect(lambda checked=False: self.tell(
                f"The add-ons cannot be listed: {self._listing_error}"))

    # Running one add-on ------------------------------------------------------------------------

    def run(self, entry):
        """Runs the add-on on the active layer; any failure is one message, the layer unchanged."""
        try:
            self._run(entry)
        except core.PluginError as error:
            self.tell(str(error))
        except (addon_host.LoadError, addon_host.AddOnError, ValueError, OSError) as error:
            self.tell(core.failure_message(entry, error))

    def _run(self, entry):
        if "error" in entry:
            raise core.PluginError(f"{entry['label']} cannot be loaded: {entry['error']}")
        document = Krita.instance().activeDocument()
        node = document.activeNode() if document is not None else None
        if node is None:
            raise core.PluginError("Open an image and pick a paint layer first.")
        refusal = core.layer_refusal(node.type(), node.colorModel(), node.colorDepth())
        if refusal is not None:
            raise core.PluginError(refusal)
        if node.locked():
            raise core.PluginError("The active layer is locked.")
        width, height = document.width(), document.height()
        image = core.array_from_layer_bytes(node.pixelData(0, 0, width, height), width, height)
        selection = document.selection()
        mask = None if selection is None else core.mask_from_selection_bytes(
            selection.pixelData(0, 0, width, height), width, height)

        if entry["kind"] == "interactive":
            dialog = AddOnDialog(
                entry, lambda: addon_host.Session(entry["path"], image, selection=mask),
                self._window())
            if not self.ask(dialog):
                return
            result = self._with_progress(entry, dialog.result_pixels)
        else:
            result = self._with_progress(entry, lambda progress: addon_host.run(
                entry["path"], image, selection=mask, progress=progress))
        self._write(document, node, result)

    def _with_progress(self, entry, work):
        box = QProgressDialog(f"{core.menu_label(entry)}…", None, 0, PROGRESS_STEPS,
                              self._window())
        box.setWindowTitle(MESSAGE_TITLE)
        box.setWindowModality(Qt.WindowModal)
        box.setMinimumDuration(PROGRESS_DELAY_MS)
        try:
            return core.run_in_background(
                work, lambda part: box.setValue(round(part * PROGRESS_STEPS)),
                lambda: QApplication.processEvents(QEventLoop.AllEvents, EVENTS_MS))
        finally:
            box.reset()
            box.deleteLater()

    @staticmethod
    def _write(document, node, result):
        """The result in place of the layer. Krita 5.1's scripting records no undo step for
        written pixels, so the pixels go into a copy of the layer (its name, properties and masks
        kept) that takes the layer's place through Krita's own undoable layer commands: two steps
        in Edit > Undo, Add Layer and Remove Layer, which together give the layer back."""
        height, width = result.shape[:2]
        copy = node.duplicate()
        copy.setName(node.name())
        copy.setPixelData(core.layer_bytes_from_array(result), 0, 0, width, height)
        node.parentNode().addChildNode(copy, node)
        node.remove()
        document.setActiveNode(copy)
        document.refreshProjection()
        document.waitForDone()

    # Krita's windows -----------------------------------------------------------------------------

    @staticmethod
    def _window():
        window = Krita.instance().activeWindow()
        return window.qwindow() if window is not None else None

    def _message_box(self, text):
        QMessageBox.warning(self._window(), MESSAGE_TITLE, text)

"""The add-on's dialog: its controls built from the session's, a preview of the result that
takes presses for add-ons that ask for them (the Interference's wave centres), Reset, OK and
Cancel. PyQt5 only: it knows nothing of Krita, so that it can be shown and driven on its own."""

from PyQt5.QtCore import QPoint, Qt, pyqtSignal
from PyQt5.QtGui import QImage, QPixmap
from PyQt5.QtWidgets import (QCheckBox, QComboBox, QDialog, QDialogButtonBox, QFormLayout,
                             QLabel, QSpinBox, QVBoxLayout)

from . import core

# The largest the preview is drawn, in screen pixels; a small layer is drawn larger, at most
# MAX_PREVIEW_ZOOM times.
MAX_PREVIEW_WIDTH = 560
MAX_PREVIEW_HEIGHT = 420
MAX_PREVIEW_ZOOM = 4.0


def preview_scale(width, height):
    """Screen pixels a layer pixel in the preview."""
    return min(MAX_PREVIEW_ZOOM, MAX_PREVIEW_WIDTH / width, MAX_PREVIEW_HEIGHT / height)


class PreviewLabel(QLabel):
    """The preview; a press on it is reported in pixels of the layer."""

    pressed = pyqtSignal(float, float, bool)

    def __init__(self, parent=None):
        super().__init__(parent)
        self.setAlignment(Qt.AlignLeft | Qt.AlignTop)
        self._scale = 1.0
        self._size = (0, 0)

    def show_image(self, image):
        height, width = image.shape[:2]
        self._scale = preview_scale(width, height)
        self._size = (width, height)
        picture = QImage(image.tobytes(), width, height, width * 4, QImage.Format_RGBA8888).copy()
        shown = picture.scaled(round(width * self._scale), round(height * self._scale),
                               Qt.IgnoreAspectRatio, Qt.FastTransformation)
        self.setPixmap(QPixmap.fromImage(shown))
        self.setFixedSize(shown.size())

    def layer_point(self, x, y):
        """The widget's point (x, y) in pixels of the layer."""
        return x / self._scale, y / self._scale

    def widget_point(self, x, y):
        """The widget point at the middle of the layer's pixel (x, y)."""
        return QPoint(int((x + 0.5) * self._scale), int((y + 0.5) * self._scale))

    def mousePressEvent(self, event):  # noqa: N802 (Qt's name)
        if event.button() not in (Qt.LeftButton, Qt.RightButton):
            return
        x, y = self.layer_point(event.pos().x(), event.pos().y())
        width, height = self._size
        if 0 <= x < width and 0 <= y < height:
            self.pressed.emit(x, y, event.button() == Qt.RightButton)


class AddOnDialog(QDialog):
    """The dialog of one interactive add-on on one layer's pixels. open_session() gives a new
    addon_host.Session on them; exec_() then result(progress) gives the accepted pixels."""

    def __init__(self, entry, open_session, parent=None):
        super().__init__(parent)
        self._entry = entry
        self._open_session = open_session
        self._session = open_session()
        self._widgets = {}
        self._updating = False
        self.setWindowTitle(core.menu_label(entry))

        layout = QVBoxLayout(self)
        if entry.get("dialog_help"):
            help_line = QLabel(entry["dialog_help"].strip())
            help_line.setWordWrap(True)
            layout.addWidget(help_line)
        form = QFormLayout()
        for control in self._session.controls():
            widget = self._control_widget(control)
            form.addRow(control["label"], widget)
            self._widgets[control["label"]] = (control, widget)
        layout.addLayout(form)
        self.preview = PreviewLabel(self)
        self.preview.setToolTip("Preview of the result")
        self.preview.pressed.connect(self._pressed)
        layout.addWidget(self.preview)
        self.buttons = QDialogButtonBox(
            QDialogButtonBox.Reset | QDialogButtonBox.Ok | QDialogButtonBox.Cancel, self)
        self.buttons.accepted.connect(self.accept)
        self.buttons.rejected.connect(self.reject)
        self.buttons.button(QDialogButtonBox.Reset).clicked.connect(self.reset)
        layout.addWidget(self.buttons)
        self._show_preview()

    # Controls ---------------------------------------------------------------------------------

    def _control_widget(self, control):
        label, kind = control["label"], control["kind"]
        if kind == "number field":
            widget = QSpinBox(self)
            widget.setRange(*core.number_range(control["values"]))
            widget.setKeyboardTracking(False)
            widget.setValue(core.shown_value(control))
            widget.valueChanged.connect(lambda value, label=label: self._changed(label, value))
        elif kind == "check box":
            widget = QCheckBox(self)
            widget.setChecked(core.shown_value(control))
            widget.toggled.connect(lambda value, label=label: self._changed(label, value))
        elif kind == "menu":
            widget = QComboBox(self)
            widget.addItems(core.menu_items(control["values"]))
            widget.setCurrentText(core.shown_value(control))
            widget.activated[int].connect(
                lambda index, label=label, widget=widget: self._changed(label,
                                                                        widget.itemText(index)))
        else:
            widget = QLabel(control["shown"], self)
        widget.setAccessibleName(label)
        return widget

    def _show_controls(self):
        """Every widget showing what its control shows now."""
        self._updating = True
        try:
            for control in self._session.controls():
                if control["label"] not in self._widgets:
                    continue
                widget = self._widgets[control["label"]][1]
                value = core.shown_value(control)
                if isinstance(widget, QSpinBox):
                    widget.setValue(value)
                elif isinstance(widget, QCheckBox):
                    widget.setChecked(value)
                elif isinstance(widget, QComboBox):
                    widget.setCurrentText(value)
        finally:
            self._updating = False

    def widget(self, label):
        """The widget of the control `label`."""
        return self._widgets[label][1]

    # What the user does -----------------------------------------------------------------------

    def _changed(self, label, value):
        if self._updating:
            return
        self._session.set(label, value)
        self._show_preview()

    def _pressed(self, x, y, secondary):
        point = core.preview_point(x, y)
        self._session.click(point[0], point[1], secondary)
        self._show_preview()

    def _show_preview(self):
        self.shown_preview = self._session.preview()
        self.preview.show_image(self.shown_preview)

    def reset(self):
        """Back to the add-on's first settings: a new session on the same pixels."""
        self._session.cancel()
        self._session = self._open_session()
        self._show_controls()
        self._show_preview()

    def reject(self):
        if not self._session.closed:
            self._session.cancel()
        super().reject()

    def result_pixels(self, progress=None):
        """The accepted result: the add-on's final pass at the settings the preview shows."""
        return self._session.accept(progress)

    def closeEvent(self, event):  # noqa: N802 (Qt's name)
        if not self._session.closed:
            self._session.cancel()
        super().closeEvent(event)

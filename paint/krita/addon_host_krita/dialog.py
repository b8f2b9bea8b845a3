"""The add-on's dialog: its controls built from the session's, a preview of the result that
takes presses for add-ons that ask for them (the Interference's wave centres), Reset, OK and
Cancel. The previews are computed on a thread of their own and reach the dialog through a
queued signal, so that the dialog keeps answering while the add-on works. PyQt5 only: it knows
nothing of Krita, so that it can be shown and driven on its own."""

import threading

from PyQt5.QtCore import QEventLoop, QObject, QPoint, Qt, pyqtSignal
from PyQt5.QtGui import QImage, QPixmap
from PyQt5.QtWidgets import (QApplication, QCheckBox, QComboBox, QDialog, QDialogButtonBox,
                             QFormLayout, QLabel, QProgressBar, QSpinBox, QVBoxLayout)

from . import core

# The largest the preview is drawn, in screen pixels; a small layer is drawn larger, at most
# MAX_PREVIEW_ZOOM times.
MAX_PREVIEW_WIDTH = 560
MAX_PREVIEW_HEIGHT = 420
MAX_PREVIEW_ZOOM = 4.0
# How long the event loop waits for an event while OK waits for the last preview, in ms.
_WAIT_MS = 50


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


class PreviewWorker(QObject):
    """The previews of one dialog on a thread of their own. The dialog's changes are queued in
    order and the add-on is given each of them; the changes that arrive while a preview is
    computed are previewed together after it, from the newest settings and clicks. Each
    preview is emitted as `shown` with (preview, controls, error, answered): `answered` counts
    the requests answered so far; `error` is why a change it
    answers failed, or None. The session is the worker's from its start until finish() or
    close() returns."""

    shown = pyqtSignal(object)

    def __init__(self, session, open_session):
        super().__init__()
        self.session = session
        self._open_session = open_session
        self._condition = threading.Condition()
        self._waiting = []
        self._received = 0
        self._wanted = False
        self._finishing = False
        self._stopping = False
        self._thread = threading.Thread(target=self._run, name="addon-host previews",
                                        daemon=True)
        self._thread.start()

    def set(self, label, value):
        self._post(("set", label, value))

    def click(self, x, y, secondary):
        self._post(("click", x, y, secondary))

    def reset(self):
        """A new session on the same pixels; the changes still waiting are dropped."""
        with self._condition:
            del self._waiting[:]
        self._post(("reset",))

    def finish(self):
        """Answers every request made so far, then ends the thread."""
        with self._condition:
            self._finishing = True
            self._condition.notify_all()
        self._thread.join()

    def close(self):
        """Drops the requests that wait, lets a preview under way end, ends the thread."""
        with self._condition:
            self._stopping = True
            del self._waiting[:]
            self._condition.notify_all()
        self._thread.join()

    def _post(self, request):
        with self._condition:
            self._waiting.append(request)
            self._received += 1
            self._wanted = True
            self._condition.notify_all()

    def _run(self):
        while True:
            with self._condition:
                self._condition.wait_for(
                    lambda: self._stopping or self._wanted or self._finishing)
                if self._stopping or not self._wanted:
                    return
                requests, self._waiting = self._waiting, []
                answered = self._received
                self._wanted = False
            self.shown.emit(self._answer(requests) + (answered,))

    def _answer(self, requests):
        """The session given `requests` in order, then previewed once: (preview, controls,
        error). The module lets go of the interpreter while the add-on works."""
        error = None
        for request in requests:
            if self._stopping:
                return None, None, None
            try:
                if request[0] == "set":
                    self.session.set(request[1], request[2], preview=False)
                elif request[0] == "click":
                    self.session.click(*request[1:])
                else:
                    self.session.cancel()
                    self.session = self._open_session()
            except Exception as failure:  # told in the dialog; the next changes still go
                error = str(failure)
        try:
            return self.session.preview(), self.session.controls(), error
        except Exception as failure:
            return None, None, str(failure)


class AddOnDialog(QDialog):
    """The dialog of one interactive add-on on one layer's pixels. open_session() gives a new
    addon_host.Session on them; exec_() then result_pixels(progress) gives the accepted pixels.
    While a preview is computed `busy` is true and a busy bar shows; OK waits for the changes
    still waiting to be previewed."""

    def __init__(self, entry, open_session, parent=None):
        super().__init__(parent)
        self._entry = entry
        session = open_session()
        self._widgets = {}
        self._updating = False
        self.shown_preview = None
        self.setWindowTitle(core.menu_label(entry))

        layout = QVBoxLayout(self)
        if entry.get("dialog_help"):
            help_line = QLabel(entry["dialog_help"].strip())
            help_line.setWordWrap(True)
            layout.addWidget(help_line)
        form = QFormLayout()
        for control in session.controls():
            widget = self._control_widget(control)
            form.addRow(control["label"], widget)
            self._widgets[control["label"]] = (control, widget)
        layout.addLayout(form)
        self.preview = PreviewLabel(self)
        self.preview.setToolTip("Preview of the result")
        self.preview.pressed.connect(self._pressed)
        layout.addWidget(self.preview)
        self.busy_bar = QProgressBar(self)
        self.busy_bar.setRange(0, 0)
        self.busy_bar.setFormat("Computing the preview…")
        self.busy_bar.setTextVisible(True)
        policy = self.busy_bar.sizePolicy()
        policy.setRetainSizeWhenHidden(True)
        self.busy_bar.setSizePolicy(policy)
        layout.addWidget(self.busy_bar)
        self.error_line = QLabel(self)
        self.error_line.setWordWrap(True)
        layout.addWidget(self.error_line)
        self.buttons = QDialogButtonBox(
            QDialogButtonBox.Reset | QDialogButtonBox.Ok | QDialogButtonBox.Cancel, self)
        self.buttons.accepted.connect(self.accept)
        self.buttons.rejected.connect(self.reject)
        self.buttons.button(QDialogButtonBox.Reset).clicked.connect(self.reset)
        layout.addWidget(self.buttons)

        # The layer as the dialog opens (no change to preview yet), shown at once so that a
        # press on it is taken.
        self.shown_preview = session.preview()
        self.preview.show_image(self.shown_preview)
        self.busy_bar.hide()
        # From here on only the worker calls the session, until it is finished or closed.
        self._posted, self._answered = 0, 0
        self._worker = PreviewWorker(session, open_session)
        self._worker.shown.connect(self._shown, Qt.QueuedConnection)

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

    def _show_controls(self, controls):
        """Every widget showing what its control shows in `controls`."""
        self._updating = True
        try:
            for control in controls:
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
        if self._updating or self._worker is None:
            return
        self._worker.set(label, value)
        self._posted += 1
        self.busy_bar.show()

    def _pressed(self, x, y, secondary):
        if self._worker is None:
            return
        point = core.preview_point(x, y)
        self._worker.click(point[0], point[1], secondary)
        self._posted += 1
        self.busy_bar.show()

    def _shown(self, shown):
        """A preview from the worker, on the dialog's thread."""
        preview, controls, error, answered = shown
        if self._worker is None:
            return
        self._answered = answered
        if preview is not None:
            self.shown_preview = preview
            self.preview.show_image(preview)
        self.error_line.setText(error or "")
        # Controls changed since are left as the user set them until their own preview.
        if not self.busy:
            if controls is not None:
                self._show_controls(controls)
            self.busy_bar.hide()

    @property
    def busy(self):
        """True while a change waits for its preview or the preview is not yet shown."""
        return self._answered < self._posted

    def wait_for_preview(self):
        """Runs the event loop until every change is previewed and shown."""
        while self.busy and self._worker is not None:
            QApplication.processEvents(QEventLoop.AllEvents | QEventLoop.WaitForMoreEvents,
                                       _WAIT_MS)

    def reset(self):
        """Back to the add-on's first settings: a new session on the same pixels."""
        if self._worker is None:
            return
        self._worker.reset()
        self._posted += 1
        self.busy_bar.show()

    def accept(self):
        """OK: the result is what the last preview shows, the changes still waiting first."""
        if self._worker is not None:
            self.setEnabled(False)
            self.wait_for_preview()
            self._worker.finish()
        super().accept()

    def reject(self):
        self._close()
        super().reject()

    def result_pixels(self, progress=None):
        """The accepted result: the add-on's final pass at the settings the preview shows."""
        return self._worker.session.accept(progress)

    def _close(self):
        """Drops what waits and cancels the session, unless it was accepted."""
        if self._worker is None or self.result() == QDialog.Accepted:
            return
        self._worker.close()
        if not self._worker.session.closed:
            self._worker.session.cancel()
        self._worker = None

    def closeEvent(self, event):  # noqa: N802 (Qt's name)
        self._close()
        super().closeEvent(event)

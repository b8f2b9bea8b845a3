// The dialog: one row per view item in tree order, each change handed to the previews' thread
// as --set sends it, and the add-on's preview, once made, drawn over GIMP's own drawable
// preview. G_MESSAGES_DEBUG=addon-host-gimp tells of the changes and previews as they go.
#include "AddOnDialog.h"

#include <HostErrors.h>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace paint {

namespace {

// GTK's own response ids are negative, so a positive one cannot clash with them.
const int kResponseReset = 1;
const int kSpacing = 6;
const int kBorder = 12;
const int kPreviewRecord = 0;  // the control a widget's signal belongs to, by index
// How often the main loop looks for a new preview while one is computed, in milliseconds.
const guint kPollMilliseconds = 30;
const char* const kLogDomain = "addon-host-gimp";
const char* const kBusyText = "Computing the preview\u2026";

// What a control's signal handler is given: the dialog, and the control's place in fControls.
struct Handler {
	AddOnDialog* dialog;
	size_t index;
};

bool is_secondary(const GdkEventButton* event)
{
	return event->button == 3
		|| (event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0;
}

}  // namespace

AddOnDialog::AddOnDialog(gint32 drawable, const std::string& procedure)
	: fDrawable(drawable),
	  fProcedure(procedure)
{
	(void)kPreviewRecord;
}

// Runs the dialog on the main loop while a PreviewWorker does the add-on's work. Signal handlers
// post changes, a timer collects the previews, and on OK the posted changes are all answered
// before the session goes back to the caller.
bool AddOnDialog::Show(DialogSession& session)
{
	fSession = &session;
	const std::string title = session.AddOn().MenuLabel();
	GtkWidget* dialog = gimp_dialog_new(title.c_str(), "addon-host-gimp", nullptr,
		(GtkDialogFlags)0, gimp_standard_help_func, fProcedure.c_str(), "_Reset", kResponseReset,
		"_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
	gtk_dialog_set_alternative_button_order(GTK_DIALOG(dialog), GTK_RESPONSE_OK,
		GTK_RESPONSE_CANCEL, kResponseReset, -1);
	gimp_window_set_transient(GTK_WINDOW(dialog));

	GtkWidget* main = gtk_hbox_new(FALSE, kBorder);
	gtk_container_set_border_width(GTK_CONTAINER(main), kBorder);
	gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), main, TRUE, TRUE,
		0);

	fPreview = gimp_drawable_preview_new_from_drawable_id(fDrawable);
	gtk_box_pack_start(GTK_BOX(main), fPreview, TRUE, TRUE, 0);
	GtkWidget* area = gimp_preview_get_area(GIMP_PREVIEW(fPreview));
	gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK);
	g_signal_connect(area, "button-press-event", G_CALLBACK(_Pressed), this);
	// Connected after, so that it runs behind the signal's default handler and the add-on's
	// picture lands on top.
	g_signal_connect_after(fPreview, "invalidated", G_CALLBACK(_Invalidated), this);

	GtkWidget* controls = gtk_vbox_new(FALSE, kSpacing);
	gtk_box_pack_start(GTK_BOX(main), controls, FALSE, FALSE, 0);
	std::vector<host::ViewItem> items = fSession->Items();
	_Build(controls, items);
	fError = gtk_label_new("");
	gtk_label_set_line_wrap(GTK_LABEL(fError), TRUE);
	gtk_box_pack_end(GTK_BOX(controls), fError, FALSE, FALSE, 0);

	fBusy = gtk_label_new(kBusyText);
	gtk_misc_set_alignment(GTK_MISC(fBusy), 0, 0.5);
	// Keeps the gtk_widget_show_all below from showing the line; _ShowBusy shows and hides it.
	gtk_widget_set_no_show_all(fBusy, TRUE);
	gtk_box_pack_end(GTK_BOX(controls), fBusy, FALSE, FALSE, 0);

	gtk_widget_show_all(dialog);
	// Comes after gtk_widget_show_all, which would bring back the rows hidden here. The worker
	// does not exist yet, so setting the values posts nothing.
	_Refresh(items);
	if (!fControls.empty() && fControls[0].item.kind != host::ViewKind::kLabel)
		gtk_widget_grab_focus(fControls[0].widget);

	// From here on only the worker calls the session, until it is finished or gone.
	bool accepted = false;
	{
		// Lives in a block of its own: after a cancel its destructor drops what waits and joins
		// the thread, so the session is free again when Show returns.
		PreviewWorker worker(session);
		fWorker = &worker;
		// The worker counts its opening preview as request 1, and this count must match its own
		// for _TakeShown to know when all is answered.
		fPosted = 1;
		fAnswered = 0;
		_ShowBusy(true);
		for (;;) {
			gint response = gimp_dialog_run(GIMP_DIALOG(dialog));
			if (response == kResponseReset) {
				// Reset keeps the dialog open, with a null action standing for the reset.
				_Post(nullptr);
				continue;
			}
			accepted = response == GTK_RESPONSE_OK;
			break;
		}
		if (accepted) {
			// OK writes what the last preview shows: the changes still waiting first.
			gtk_widget_set_sensitive(dialog, FALSE);
			// The dialog is insensitive by now, so the user can add no change while the main loop
			// runs on here.
			_WaitForPreviews();
			worker.Finish();
		}
		// A timer still running after a cancel would call _Poll with no worker to ask.
		if (fPoll != 0)
			g_source_remove(fPoll);
		fPoll = 0;
		fWorker = nullptr;
	}
	gtk_widget_destroy(dialog);
	fSession = nullptr;
	return accepted;
}

// Makes a row for each item and ties its widget to the item's index. The values are set by
// _Refresh, whose items must come in the same order.
void AddOnDialog::_Build(GtkWidget* box, const std::vector<host::ViewItem>& items)
{
	fControls.resize(items.size());
	for (size_t i = 0; i < items.size(); i++) {
		Control& control = fControls[i];
		control.item = items[i];
		const host::ViewItem& item = items[i];
		// Owned by the widget: it is attached below with a function that deletes it when the
		// widget is destroyed. A label gets one too, though no signal uses it.
		Handler* handler = new Handler{this, i};
		GtkWidget* row = gtk_hbox_new(FALSE, kSpacing);
		GtkWidget* widget = nullptr;
		switch (item.kind) {
			case host::ViewKind::kMenu: {
				widget = gtk_combo_box_text_new();
				for (const std::string& choice : item.choices)
					gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(widget), choice.c_str());
				g_signal_connect(widget, "changed", G_CALLBACK(_MenuChanged), handler);
				break;
			}
			case host::ViewKind::kCheckBox:
				widget = gtk_check_button_new_with_label(item.label.c_str());
				g_signal_connect(widget, "toggled", G_CALLBACK(_CheckToggled), handler);
				break;
			case host::ViewKind::kNumberField:
			case host::ViewKind::kControl: {
				// A number field keeps to its item's range; a plain control takes any int.
				bool ranged = item.kind == host::ViewKind::kNumberField;
				widget = gtk_spin_button_new_with_range(ranged ? item.minimum : INT_MIN,
					ranged ? item.maximum : INT_MAX, 1);
				// Whole numbers only, as _NumberChanged reads the value back as an int.
				gtk_spin_button_set_digits(GTK_SPIN_BUTTON(widget), 0);
				g_signal_connect(widget, "value-changed", G_CALLBACK(_NumberChanged), handler);
				break;
			}
			case host::ViewKind::kLabel:
				widget = gtk_label_new(item.value.c_str());
				gtk_misc_set_alignment(GTK_MISC(widget), 0, 0.5);
				break;
		}
		g_object_set_data_full(G_OBJECT(widget), "handler", handler,
			[](gpointer kept) { delete static_cast<Handler*>(kept); });
		if (item.kind == host::ViewKind::kMenu || item.kind == host::ViewKind::kNumberField
			|| item.kind == host::ViewKind::kControl) {
			GtkWidget* title = gtk_label_new(item.label.c_str());
			gtk_misc_set_alignment(GTK_MISC(title), 0, 0.5);
			gtk_box_pack_start(GTK_BOX(row), title, FALSE, FALSE, 0);
			gtk_box_pack_end(GTK_BOX(row), widget, FALSE, FALSE, 0);
			// The title is a separate label, so the widget is given its name for screen readers
			// here; a check box carries its own.
			atk_object_set_name(gtk_widget_get_accessible(widget), item.label.c_str());
		} else {
			gtk_box_pack_start(GTK_BOX(row), widget, TRUE, TRUE, 0);
		}
		gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
		control.row = row;
		control.widget = widget;
	}
}

// Brings every row up to date with the session's items, then draws. An empty list, as a failed
// preview may bring, leaves the controls as they are.
void AddOnDialog::_Refresh(const std::vector<host::ViewItem>& items)
{
	// Setting a value emits the same signals as the user's hand; while this is true _Change drops
	// them, or each refresh would queue new changes and previews.
	fUpdating = true;
	for (size_t i = 0; i < items.size() && i < fControls.size(); i++) {
		Control& control = fControls[i];
		const host::ViewItem& item = items[i];
		control.item = item;
		if (item.hidden)
			gtk_widget_hide(control.row);
		else
			gtk_widget_show_all(control.row);
		gtk_widget_set_sensitive(control.widget, item.enabled);
		switch (item.kind) {
			case host::ViewKind::kMenu:
				// A value that is not among the choices leaves the menu's current entry.
				for (size_t choice = 0; choice < item.choices.size(); choice++) {
					if (item.choices[choice] == item.value)
						gtk_combo_box_set_active(GTK_COMBO_BOX(control.widget), (gint)choice);
				}
				break;
			case host::ViewKind::kCheckBox:
				gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control.widget), item.value == "on");
				break;
			case host::ViewKind::kNumberField:
			case host::ViewKind::kControl:
				gtk_spin_button_set_value(GTK_SPIN_BUTTON(control.widget),
					std::strtod(item.value.c_str(), nullptr));
				break;
			case host::ViewKind::kLabel:
				gtk_label_set_text(GTK_LABEL(control.widget), item.value.c_str());
				break;
		}
	}
	fUpdating = false;
	_DrawPreview();
}

// Packs a control's new value into a kSet action. Changes made by _Refresh, or while no worker
// exists, are ignored.
void AddOnDialog::_Change(const std::string& label, const std::string& value)
{
	if (fUpdating || fWorker == nullptr)
		return;
	host::UserAction action;
	action.kind = host::UserAction::kSet;
	action.text = label + "=" + value;
	action.label = label;
	action.value = value;
	_Post(&action);
}

// Turns a point in the preview area into a pixel of the layer by adding the preview's scroll
// position. With left at 100, a press at x 12.7 is pixel 112.
void AddOnDialog::_Click(double x, double y, bool secondary)
{
	if (fWorker == nullptr)
		return;
	gint left, top;
	gimp_preview_get_position(GIMP_PREVIEW(fPreview), &left, &top);
	// A click on a pixel is that pixel's whole-number point, as --click X,Y.
	float pixelX = (float)(left + std::floor(x)), pixelY = (float)(top + std::floor(y));
	// A press beside the layer is dropped here rather than sent on to fail in the add-on.
	if (pixelX < 0 || pixelY < 0 || pixelX >= fSession->Width() || pixelY >= fSession->Height())
		return;
	host::UserAction action = host::click_at(pixelX, pixelY, secondary);
	_Post(&action);
}

// Each call makes exactly one request of the worker and raises fPosted by one, which keeps the two
// counts in step; null asks for a reset.
void AddOnDialog::_Post(const host::UserAction* action)
{
	const std::string what = action != nullptr ? action->text : "Reset";
	if (fAnswered < fPosted)
		g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "%s waits for the preview under way", what.c_str());
	if (action != nullptr)
		fWorker->Do(*action);
	else
		fWorker->Reset();
	fPosted++;
	_ShowBusy(true);
}

// Called by the timer: shows a new preview if there is one, and returns whether requests are still
// open, which decides whether the timer goes on.
bool AddOnDialog::_TakeShown()
{
	PreviewWorker::Shown shown;
	if (fWorker->TakeShown(&shown)) {
		g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "a preview of %d changes shown", (int)shown.changes);
		fAnswered = shown.answered;
		// A failed preview has no pixels; the last good picture then stays beside the error.
		if (!shown.pixels.bgra.empty())
			fShown = std::move(shown.pixels);
		// An empty text clears the error of an earlier preview.
		_ShowError(shown.error);
		// Controls the user has changed since are left as they are until their own preview.
		if (fAnswered == fPosted)
			_Refresh(shown.items);
		else
			_DrawPreview();
	}
	if (fAnswered < fPosted)
		return true;
	_ShowBusy(false);
	return false;
}

// Starts the timer unless one runs already, so many quick changes share one.
void AddOnDialog::_ShowBusy(bool busy)
{
	if (busy && fPoll == 0)
		fPoll = g_timeout_add(kPollMilliseconds, _Poll, this);
	if (busy) {
		gtk_widget_show(fBusy);
	} else {
		gtk_widget_hide(fBusy);
		// The id is only forgotten here: _Poll is about to return G_SOURCE_REMOVE, which ends the
		// timer itself.
		fPoll = 0;
	}
}

// Each turn may block until an event comes. The timer that runs while requests are open wakes it,
// and _TakeShown raises fAnswered.
void AddOnDialog::_WaitForPreviews()
{
	while (fAnswered < fPosted)
		gtk_main_iteration();
}

// Copies the visible part of the layer's picture into the preview area. Nothing is drawn while the
// preview's update box is off or before the first picture.
void AddOnDialog::_DrawPreview()
{
	GimpPreview* preview = GIMP_PREVIEW(fPreview);
	if (!gimp_preview_get_update(preview) || fShown.bgra.empty())
		return;
	gint left, top, width, height;
	gimp_preview_get_position(preview, &left, &top);
	gimp_preview_get_size(preview, &width, &height);
	// Cut to what the picture holds: a 300-pixel layer scrolled to 250 in a 200-pixel preview has
	// 50 columns left to draw.
	width = std::min(width, fShown.width - left);
	height = std::min(height, fShown.height - top);
	if (width <= 0 || height <= 0)
		return;
	std::vector<guchar> rgba((size_t)width * height * 4);
	for (gint row = 0; row < height; row++) {
		for (gint column = 0; column < width; column++) {
			const uint8* source =
				&fShown.bgra[(((size_t)top + row) * fShown.width + left + column) * 4];
			guchar* target = &rgba[((size_t)row * width + column) * 4];
			// The layer is in B, G, R, A order and the preview area takes R, G, B, A, so blue and
			// red change places.
			target[0] = source[2];
			target[1] = source[1];
			target[2] = source[0];
			target[3] = source[3];
		}
	}
	gimp_preview_area_draw(GIMP_PREVIEW_AREA(gimp_preview_get_area(preview)), 0, 0, width, height,
		GIMP_RGBA_IMAGE, rgba.data(), width * 4);
}

void AddOnDialog::_ShowError(const std::string& text)
{
	if (fError != nullptr)
		gtk_label_set_text(GTK_LABEL(fError), text.c_str());
}

void AddOnDialog::_MenuChanged(GtkComboBox* menu, gpointer data)
{
	Handler* handler = static_cast<Handler*>(data);
	gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(menu));
	// Null when no entry is active, which is no choice to send on.
	if (text == nullptr)
		return;
	std::string value = text;
	// The text is a copy that belongs to the caller, freed once the string holds it.
	g_free(text);
	handler->dialog->_Change(handler->dialog->fControls[handler->index].item.label, value);
}

void AddOnDialog::_CheckToggled(GtkToggleButton* box, gpointer data)
{
	Handler* handler = static_cast<Handler*>(data);
	handler->dialog->_Change(handler->dialog->fControls[handler->index].item.label,
		gtk_toggle_button_get_active(box) ? "on" : "off");
}

void AddOnDialog::_NumberChanged(GtkSpinButton* field, gpointer data)
{
	Handler* handler = static_cast<Handler*>(data);
	handler->dialog->_Change(handler->dialog->fControls[handler->index].item.label,
		std::to_string(gtk_spin_button_get_value_as_int(field)));
}

gboolean AddOnDialog::_Pressed(GtkWidget*, GdkEventButton* event, gpointer data)
{
	// GDK sends a separate double-click event besides the two presses; leaving it out makes a
	// double click two clicks, not three.
	if (event->type != GDK_BUTTON_PRESS || (event->button != 1 && event->button != 3))
		return FALSE;
	static_cast<AddOnDialog*>(data)->_Click(event->x, event->y, is_secondary(event));
	return TRUE;
}

// GIMP has just redrawn its own preview, after a scroll for instance, so the add-on's picture is
// put over it again.
void AddOnDialog::_Invalidated(GimpPreview*, gpointer data)
{
	static_cast<AddOnDialog*>(data)->_DrawPreview();
}

gboolean AddOnDialog::_Poll(gpointer data)
{
	// Once every change is shown the look ends; the next change starts another.
	return static_cast<AddOnDialog*>(data)->_TakeShown() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace paint

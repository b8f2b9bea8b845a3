// The dialog of an interactive add-on in GIMP: the configuration view's controls built as the
// page builds them (menus, check boxes, number fields, the view's own labels shown and hidden
// as the add-on does), GIMP's drawable preview showing the add-on's live preview, clicks on it
// for the add-on, and Reset, Cancel and OK. The previews are computed on a thread of their own
// and taken up by the main loop, so the dialog keeps answering while the add-on works.
#ifndef PAINT_ADD_ON_DIALOG_H
#define PAINT_ADD_ON_DIALOG_H

#include <DialogSession.h>
#include <PaintProgram.h>
#include <PreviewWorker.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <string>
#include <vector>

namespace paint {

class AddOnDialog : public DialogPlace {
public:
	AddOnDialog(gint32 drawable, const std::string& procedure);
	bool Show(DialogSession& session) override;

private:
	struct Control {
		host::ViewItem item;
		GtkWidget* row = nullptr;     // shown or hidden with the item
		GtkWidget* widget = nullptr;  // the input, or the label itself
	};

	void _Build(GtkWidget* box, const std::vector<host::ViewItem>& items);
	void _Refresh(const std::vector<host::ViewItem>& items);
	void _Change(const std::string& label, const std::string& value);
	void _Click(double x, double y, bool secondary);
	// Hands a change to the previews' thread, or a fresh start when `action` is NULL.
	void _Post(const host::UserAction* action);
	// Takes up the newest preview; false once every change is previewed and shown.
	bool _TakeShown();
	void _ShowBusy(bool busy);
	// Runs the main loop until every change is previewed and shown.
	void _WaitForPreviews();
	void _DrawPreview();
	void _ShowError(const std::string& text);

	static void _MenuChanged(GtkComboBox* menu, gpointer control);
	static void _CheckToggled(GtkToggleButton* box, gpointer control);
	static void _NumberChanged(GtkSpinButton* field, gpointer control);
	static gboolean _Pressed(GtkWidget* area, GdkEventButton* event, gpointer dialog);
	static void _Invalidated(GimpPreview* preview, gpointer dialog);
	static gboolean _Poll(gpointer dialog);

	gint32 fDrawable;
	std::string fProcedure;
	DialogSession* fSession = nullptr;
	GtkWidget* fPreview = nullptr;
	GtkWidget* fError = nullptr;
	GtkWidget* fBusy = nullptr;  // shown while a preview is computed
	std::vector<Control> fControls;
	LayerPixels fShown;
	bool fUpdating = false;
	PreviewWorker* fWorker = nullptr;  // while the dialog shows
	int64 fPosted = 1;                 // requests given to it, its first preview included
	int64 fAnswered = 0;               // the requests the shown preview answers
	guint fPoll = 0;                   // the main loop's look at the worker, while it works
};

}  // namespace paint

#endif

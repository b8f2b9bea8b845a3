// The dialog of an interactive add-on in GIMP: the configuration view's controls built as the
// page builds them (menus, check boxes, number fields, the view's own labels shown and hidden
// as the add-on does), GIMP's drawable preview showing the add-on's live preview, clicks on it
// for the add-on, and Reset, Cancel and OK.
#ifndef PAINT_ADD_ON_DIALOG_H
#define PAINT_ADD_ON_DIALOG_H

#include <DialogSession.h>
#include <PaintProgram.h>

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

	void _Build(GtkWidget* box);
	void _Refresh();
	void _Change(const std::string& label, const std::string& value);
	void _Click(double x, double y, bool secondary);
	void _DrawPreview();
	void _ShowError(const std::string& text);

	static void _MenuChanged(GtkComboBox* menu, gpointer control);
	static void _CheckToggled(GtkToggleButton* box, gpointer control);
	static void _NumberChanged(GtkSpinButton* field, gpointer control);
	static gboolean _Pressed(GtkWidget* area, GdkEventButton* event, gpointer dialog);
	static void _Invalidated(GimpPreview* preview, gpointer dialog);

	gint32 fDrawable;
	std::string fProcedure;
	DialogSession* fSession = nullptr;
	GtkWidget* fPreview = nullptr;
	GtkWidget* fError = nullptr;
	std::vector<Control> fControls;
	LayerPixels fShown;
	bool fUpdating = false;
};

}  // namespace paint

#endif

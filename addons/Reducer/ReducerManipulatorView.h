// The Reducer's configuration view: "Dither Mode", "Palette Size" and "Palette Mode" pop-up
// menus and a busy label shown while a preview is computed. Each choice goes into the view's
// record, to the manipulator, then to the host as the settings-changed notice.
#ifndef REDUCER_MANIPULATOR_VIEW_H
#define REDUCER_MANIPULATOR_VIEW_H

#include "ReducerManipulatorSettings.h"

#include <ConfigurationView.h>

// The notices ReducerManipulator::PreviewBitmap posts to the view: a preview starts (the busy
// label shows) and it has ended (the label hides).
const uint32 kReductionStarts = 'Rest';
const uint32 kReductionEnds = 'Refn';

class BMenuField;
class BPopUpMenu;
class BStringView;
class ReducerManipulator;

class ReducerManipulatorView
	: public ConfigurationView<ReducerManipulator, ReducerManipulatorSettings> {
public:
	// `manipulator` is not owned; `target` reaches the host.
	ReducerManipulatorView(ReducerManipulator* manipulator, const BMessenger& target);
	~ReducerManipulatorView() override;

	// Menu choices update the record, the manipulator and the host; 'Rest' shows the busy
	// label and 'Refn' hides it; every other message goes to the base view.
	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	// Points the menus' items at this view.
	void AllAttached() override;

	// Takes the three fields of a Reducer settings record (ignores anything else); the menus
	// keep showing the user's last choices. Any thread.
	void ChangeSettings(ManipulatorSettings* settings);

private:
	// Adds a menu field of `menu` labelled `label` with its divider at `divider`; the view
	// owns it.
	BMenuField* add_menu_field(BRect frame, const char* viewName, const char* label,
		BPopUpMenu* menu, float divider);

	BMenuField* dither_mode_menu_field;  // children of the view
	BMenuField* palette_size_menu_field;
	BMenuField* palette_mode_menu_field;
	BStringView* busy_view;
};

#endif

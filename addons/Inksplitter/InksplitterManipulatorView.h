// The Inksplitter's configuration view: a "Select C-M-Y-K:" menu of the four plates. A pick
// goes into the view's record, to the manipulator, then to the host as the settings-changed
// notice.
#ifndef INKSPLITTER_MANIPULATOR_VIEW_H
#define INKSPLITTER_MANIPULATOR_VIEW_H

#include "InksplitterManipulatorSettings.h"

#include <ConfigurationView.h>

class BMenuField;
class InksplitterManipulator;

class InksplitterManipulatorView
	: public ConfigurationView<InksplitterManipulator, InksplitterManipulatorSettings> {
public:
	// `manipulator` is not owned; `messenger` reaches the host.
	InksplitterManipulatorView(InksplitterManipulator* manipulator, const BMessenger& messenger);
	~InksplitterManipulatorView() override;

	// 'Menc' with its int32 "value" updates the record, the manipulator and the host; one
	// without "value" is dropped; every other message goes to the base view.
	void MessageReceived(BMessage* message) override;
	// Points the menu's items at this view.
	void AttachedToWindow() override;
	void AllAttached() override;

	// Takes the plate of an Inksplitter record (ignores anything else) and marks its item,
	// with the window locked when the view is in one. Any thread.
	void ChangeSettings(ManipulatorSettings* settings);

private:
	// Marks the item of the record's plate: "blacK" for every number but 0, 1 and 2.
	void _MarkPlate();

	BMenuField* menu_field;  // a child view
};

#endif

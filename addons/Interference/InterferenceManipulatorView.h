// The Interference add-on's configuration view: no controls; the centres are placed on the
// image itself.
#ifndef INTERFERENCE_MANIPULATOR_VIEW_H
#define INTERFERENCE_MANIPULATOR_VIEW_H

#include "InterferenceManipulatorSettings.h"

#include <Messenger.h>
#include <Rect.h>
#include <WindowGUIManipulatorView.h>

class InterferenceManipulator;

class InterferenceManipulatorView : public WindowGUIManipulatorView {
public:
	// Keeps none of its arguments: the view sends nothing and reads nothing.
	InterferenceManipulatorView(BRect frame, InterferenceManipulator* manipulator,
		const BMessenger& target);
	~InterferenceManipulatorView() override;

	void AttachedToWindow() override;
	void AllAttached() override;
	void MessageReceived(BMessage* message) override;

	// Nothing to show: does nothing.
	void ChangeSettings(InterferenceManipulatorSettings* settings);

private:
	[[maybe_unused]] InterferenceManipulator* manipulator;  // kept for the layout; stays NULL
	InterferenceManipulatorSettings settings;
};

#endif

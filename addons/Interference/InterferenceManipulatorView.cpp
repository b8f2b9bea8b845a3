/*
 * Hands attachment and messages on to WindowGUIManipulatorView and adds no handling of its own.
 */
#include "InterferenceManipulatorView.h"

InterferenceManipulatorView::InterferenceManipulatorView(BRect, InterferenceManipulator*,
	const BMessenger&)
	: WindowGUIManipulatorView(),
	  manipulator(NULL)
{
}

InterferenceManipulatorView::~InterferenceManipulatorView() {}

void InterferenceManipulatorView::AttachedToWindow()
{
	WindowGUIManipulatorView::AttachedToWindow();
}

void InterferenceManipulatorView::AllAttached() {}

void InterferenceManipulatorView::MessageReceived(BMessage* message)
{
	WindowGUIManipulatorView::MessageReceived(message);
}

// InterferenceManipulator calls this for a new view and on mouse presses, passing its own live
// settings.
void InterferenceManipulatorView::ChangeSettings(InterferenceManipulatorSettings*) {}

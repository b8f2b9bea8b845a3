// The host's base class of configuration views.
#ifndef FRAMEWORK_WINDOW_GUI_MANIPULATOR_VIEW_H
#define FRAMEWORK_WINDOW_GUI_MANIPULATOR_VIEW_H

#include <View.h>

class _EXPORT WindowGUIManipulatorView : public BView {
public:
	WindowGUIManipulatorView();
	~WindowGUIManipulatorView() override;

	// Derived views call these first in their own overrides.
	void AttachedToWindow() override;
	void MessageReceived(BMessage* message) override;
};

#endif

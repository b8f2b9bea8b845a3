// The interactive skeleton's configuration view: a "Keep Channel:" menu. A pick goes into the
// view's record, to the manipulator, then to the host as the settings-changed notice.
#ifndef INTERACTIVE_SKELETON_MANIPULATOR_VIEW_H
#define INTERACTIVE_SKELETON_MANIPULATOR_VIEW_H

#include "InteractiveSkeletonManipulatorSettings.h"

#include <ConfigurationView.h>

class BMenuField;
class InteractiveSkeletonManipulator;

class InteractiveSkeletonManipulatorView : public ConfigurationView<InteractiveSkeletonManipulator,
											   InteractiveSkeletonManipulatorSettings> {
public:
	// `manipulator` is not owned; `messenger` reaches the host.
	InteractiveSkeletonManipulatorView(InteractiveSkeletonManipulator* manipulator,
		const BMessenger& messenger);
	~InteractiveSkeletonManipulatorView() override;

	// 'Skch' with its int32 "value" updates the record, the manipulator and the host; one
	// without "value" is dropped; every other message goes to the base view.
	void MessageReceived(BMessage* message) override;
	// Points the menu's items at this view.
	void AttachedToWindow() override;

	// Takes the channel of an InteractiveSkeleton record (ignores anything else) and marks its
	// item, with the window locked when the view is in one. Any thread.
	void ChangeSettings(ManipulatorSettings* settings);

private:
	void _MarkChannel();

	BMenuField* menu_field;  // a child view
};

#endif

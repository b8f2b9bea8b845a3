// The Dedotter's configuration view: a "Block Size" number field and a "Reduce Resolution"
// check box. Each change goes into the view's record, to the manipulator, then to the host
// as the settings-changed notice.
#ifndef DEDOTTER_MANIPULATOR_VIEW_H
#define DEDOTTER_MANIPULATOR_VIEW_H

#include "DedotterManipulatorSettings.h"

#include <ConfigurationView.h>

class BCheckBox;
class DedotterManipulator;

namespace Tessaline {
namespace Interface {
class NumberControl;
}
}  // namespace Tessaline

class DedotterManipulatorView
	: public ConfigurationView<DedotterManipulator, DedotterManipulatorSettings> {
public:
	// `manipulator` is not owned; `messenger` reaches the host.
	DedotterManipulatorView(DedotterManipulator* manipulator, const BMessenger& messenger);
	~DedotterManipulatorView() override;

	// 'Blsa' and 'Rrea' from the controls update the record, the manipulator and the host;
	// every other message goes to the base view.
	void MessageReceived(BMessage* message) override;
	// Points both controls at this view.
	void AttachedToWindow() override;
	// Shows the record in the controls.
	void AllAttached() override;

	// Takes both fields of a Dedotter settings record (ignores anything else) and, when the
	// view is in a window, shows them in the controls with the window locked. Any thread.
	void ChangeSettings(ManipulatorSettings* settings);

private:
	void _ShowSettings();

	Tessaline::Interface::NumberControl* block_size_control;  // a child view
	BCheckBox* reduce_resolution_box;                         // a child view
};

#endif

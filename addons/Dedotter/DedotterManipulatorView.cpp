#include "DedotterManipulatorView.h"

#include "DedotterManipulator.h"

#include <CheckBox.h>
#include <Message.h>
#include <NumberControl.h>

namespace {

const uint32 kBlockSizeChanged = 'Blsa';
const uint32 kReduceResolutionChanged = 'Rrea';

// The field holds up to five digits; its last two arguments: no minus sign, send only when
// the number changes.
const int32 kBlockSizeDigits = 5;
const float kMargin = 4.0f;
// The check box is the label's width plus room for the box, and 20 high.
const float kCheckBoxExtraWidth = 40.0f;
const float kCheckBoxHeight = 20.0f;

}  // namespace

DedotterManipulatorView::DedotterManipulatorView(DedotterManipulator* manipulator,
	const BMessenger& messenger)
	: ConfigurationView(manipulator, messenger)
{
	block_size_control = new Tessaline::Interface::NumberControl("Block Size", "0",
		new BMessage(kBlockSizeChanged), kBlockSizeDigits, false, true);
	AddChild(block_size_control);
	block_size_control->ResizeToPreferred();
	block_size_control->MoveTo(kMargin, kMargin);

	float h = block_size_control->Frame().Height();
	const char* boxLabel = "Reduce Resolution";
	BRect boxFrame(kMargin, h + kMargin, StringWidth(boxLabel) + kCheckBoxExtraWidth,
		h + kMargin + kCheckBoxHeight);
	reduce_resolution_box = new BCheckBox(boxFrame, "reduce_resolution", boxLabel,
		new BMessage(kReduceResolutionChanged), B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_NAVIGABLE);
	AddChild(reduce_resolution_box);

	// The view's width follows the check box alone.
	ResizeTo(reduce_resolution_box->Bounds().Width() + 2 * kMargin,
		reduce_resolution_box->Frame().bottom + kMargin);
}

DedotterManipulatorView::~DedotterManipulatorView() {}

void DedotterManipulatorView::AttachedToWindow()
{
	WindowGUIManipulatorView::AttachedToWindow();
	block_size_control->SetTarget(BMessenger(this));
	reduce_resolution_box->SetTarget(BMessenger(this));
}

void DedotterManipulatorView::AllAttached()
{
	_ShowSettings();
}

void DedotterManipulatorView::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kBlockSizeChanged:
			// Stored as typed; the pass takes sizes below 1 as 1.
			settings.block_size = block_size_control->Value();
			break;
		case kReduceResolutionChanged:
			settings.reduce_resolution = reduce_resolution_box->Value() != 0;
			break;
		default:
			WindowGUIManipulatorView::MessageReceived(message);
			return;
	}
	settings_changed();
}

void DedotterManipulatorView::ChangeSettings(ManipulatorSettings* s)
{
	if (!take_settings(s))
		return;
	with_window_locked(this, [this] { _ShowSettings(); });
}

void DedotterManipulatorView::_ShowSettings()
{
	block_size_control->SetValue(settings.block_size);
	reduce_resolution_box->SetValue(settings.reduce_resolution ? B_CONTROL_ON : B_CONTROL_OFF);
}

/*
 * Keeps a control's label, value and enabled state, asking for a redraw when the label is set or
 * the value changes, and sends its message only while enabled.
 */
#include <Control.h>
#include <Window.h>

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags),
	  BInvoker(message, NULL, NULL),
	  fLabel(label != NULL ? label : "")
{
}

BControl::~BControl() = default;

void BControl::AttachedToWindow()
{
	BView::AttachedToWindow();
	// A target chosen before attaching is kept; otherwise messages go to the window.
	if (!Messenger().IsValid())
		SetTarget(Window());
}

void BControl::SetLabel(const char* label)
{
	fLabel = label != NULL ? label : "";
	Invalidate();
}

void BControl::SetValue(int32 value)
{
	if (value != fValue) {
		fValue = value;
		Invalidate();
	}
}

status_t BControl::Invoke(BMessage* message)
{
	if (!fEnabled)
		return B_ERROR;
	return BInvoker::Invoke(message);
}

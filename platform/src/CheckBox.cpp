#include <CheckBox.h>

namespace {

// The box is one line square; the label starts a third of a line after it.
const float kLabelGapFactor = 1.0f / 3.0f;

}  // namespace

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	: BControl(frame, name, label, message, resizingMode, flags)
{
}

BCheckBox::~BCheckBox() = default;

void BCheckBox::MouseDown(BPoint)
{
	if (!IsEnabled())
		return;
	SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
	Invoke();
}

void BCheckBox::GetPreferredSize(float* width, float* height)
{
	float line = LineHeight();
	if (width != NULL)
		*width = line * (1.0f + kLabelGapFactor) + StringWidth(Label());
	if (height != NULL)
		*height = line;
}

// A control with a box that is ticked (value 1) or empty (value 0) and a label beside it.
#ifndef _CHECK_BOX_H
#define _CHECK_BOX_H

#include <Control.h>

class _EXPORT BCheckBox : public BControl {
public:
	BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BCheckBox() override;

	// What a click does: the box flips and the message is sent.
	void MouseDown(BPoint where) override;

	// The box, a gap and the label, one line high.
	void GetPreferredSize(float* width, float* height) override;
};

#endif

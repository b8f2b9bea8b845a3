// A running window for the control tests: a recorder view that keeps the codes of the
// messages it receives, and a range slider on [0, 100] whose bar is exactly 100 wide, so
// that value v lies at x = bar left + v.
#ifndef TESTS_SUPPORT_CONTROL_TEST_WINDOW_H
#define TESTS_SUPPORT_CONTROL_TEST_WINDOW_H

#include "MessageRecorder.h"

#include <RangeSlider.h>

#include <Message.h>
#include <Window.h>

namespace test {

const uint32 kModified = 'Modf';
const uint32 kDragged = 'Drgd';

class ControlTestWindow {
public:
	ControlTestWindow()
	{
		window = new BWindow(BRect(40, 30, 340, 230), "controls", B_TITLED_WINDOW, 0);
		recorder = new MessageRecorder;
		window->AddChild(recorder);
		slider = new RangeSlider(BRect(10, 50, 130, 90), "range", "Range", new BMessage(kDragged),
			0, 100);
		// Make the bar exactly 100 wide.
		slider->ResizeBy(100 - slider->BarFrame().Width(), 0);
		slider->SetModificationMessage(new BMessage(kModified));
		slider->SetSnoozeAmount(1000);
		window->AddChild(slider);
		slider->SetTarget(recorder);
		window->Show();
	}

	~ControlTestWindow()
	{
		window->Lock();
		window->Quit();
	}

	// The screen point over value `value` of the slider's bar.
	BPoint PointFor(int32 value) const
	{
		BRect bar = slider->BarFrame();
		return slider->ConvertToScreen(BPoint(bar.left + value, bar.top + 1));
	}

	BWindow* window;
	MessageRecorder* recorder;
	RangeSlider* slider;
};

}  // namespace test

#endif

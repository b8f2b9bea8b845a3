// A running window for the control tests: a recorder view that keeps the codes of the
// messages it receives, and a range slider on [0, 100] whose bar is exactly 100 wide, so
// that value v lies at x = bar left + v.
#ifndef TESTS_SUPPORT_CONTROL_TEST_WINDOW_H
#define TESTS_SUPPORT_CONTROL_TEST_WINDOW_H

#include <RangeSlider.h>

#include <Message.h>
#include <Window.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace test {

const uint32 kModified = 'Modf';
const uint32 kDragged = 'Drgd';
const uint32 kFlush = 'Flsh';

class MessageRecorder : public BView {
public:
	MessageRecorder() : BView(BRect(0, 0, 1, 1), "recorder", B_FOLLOW_NONE, 0) {}

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(fMutex);
		if (message->what == kFlush)
			fFlushed++;
		else
			fCodes.push_back(message->what);
		fChanged.notify_all();
	}

	// The codes received once everything posted to the window before has been handled.
	std::vector<uint32> Flush()
	{
		int32 wanted;
		{
			std::lock_guard<std::mutex> guard(fMutex);
			wanted = fFlushed + 1;
		}
		Window()->PostMessage(kFlush, this);
		std::unique_lock<std::mutex> guard(fMutex);
		fChanged.wait(guard, [&] { return fFlushed >= wanted; });
		return fCodes;
	}

	// Waits (up to five seconds) until `code` has arrived; the codes received so far.
	std::vector<uint32> WaitFor(uint32 code)
	{
		std::unique_lock<std::mutex> guard(fMutex);
		fChanged.wait_for(guard, std::chrono::seconds(5), [&] {
			for (uint32 received : fCodes) {
				if (received == code)
					return true;
			}
			return false;
		});
		return fCodes;
	}

	void Clear()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fCodes.clear();
	}

private:
	std::mutex fMutex;
	std::condition_variable fChanged;
	std::vector<uint32> fCodes;
	int32 fFlushed = 0;
};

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

// Drags of the range slider, played with the scriptable mouse while its window runs: which
// thumb a press takes, range drags, the messages, and a control that goes away mid-drag.
#include "ControlTestWindow.h"

#include <InterfaceDefs.h>
#include <PlatformTesting.h>

#include <gtest/gtest.h>

#include <vector>

using test::kDragged;
using test::kModified;

namespace {

const bigtime_t kReaderTimeout = 5000000;  // microseconds

class RangeSliderDragTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		platform_set_mouse(BPoint(0, 0), 0);
		platform_set_modifiers(0);
	}
	void TearDown() override
	{
		platform_set_mouse(BPoint(0, 0), 0);
		platform_set_modifiers(0);
	}

	void SetThumbs(int32 lower, int32 higher)
	{
		running.window->Lock();
		running.slider->SetHigherValue(100);
		running.slider->SetLowerValue(lower);
		running.slider->SetHigherValue(higher);
		running.window->Unlock();
		running.recorder->Clear();
	}

	// Presses at values[0] with `buttons`, moves over the other values and releases at the
	// last one; the press is handed to the slider as the window would.
	void Press(const std::vector<int32>& values, uint32 buttons)
	{
		for (int32 value : values)
			platform_queue_mouse(running.PointFor(value), buttons);
		running.window->Lock();
		running.slider->MouseDown(running.slider->ConvertFromScreen(running.PointFor(values[0])));
		running.window->Unlock();
	}

	void Release(int32 value) { platform_queue_mouse(running.PointFor(value), 0); }

	// A whole drag; returns the codes received once the drag has ended.
	std::vector<uint32> Drag(const std::vector<int32>& values,
		uint32 buttons = B_PRIMARY_MOUSE_BUTTON)
	{
		running.recorder->Clear();
		Press(values, buttons);
		Release(values.back());
		running.recorder->WaitFor(kDragged);
		return running.recorder->Flush();
	}

	std::pair<int32, int32> Thumbs()
	{
		running.window->Lock();
		std::pair<int32, int32> thumbs(running.slider->LowerValue(), running.slider->HigherValue());
		running.window->Unlock();
		return thumbs;
	}

	test::ControlTestWindow running;
};

}  // namespace

TEST_F(RangeSliderDragTest, APressTakesTheNearerThumbAndTiesGoToTheHigher)
{
	struct Case {
		int32 lower;
		int32 higher;
		int32 press;
		std::pair<int32, int32> expected;
	};
	const Case cases[] = {
		{50, 50, 50, {50, 50}},  // a tie at both: the higher thumb, which does not move
		{50, 50, 60, {50, 60}}, {50, 50, 40, {40, 50}},  // below both: the lower thumb
		{20, 90, 70, {20, 70}},                          // |70 - 20| >= |70 - 90|
		{20, 90, 40, {40, 90}}, {20, 80, 50, {20, 50}},  // equally far: the higher thumb
	};
	for (const Case& c : cases) {
		SetThumbs(c.lower, c.higher);
		Drag({c.press});
		EXPECT_EQ(Thumbs(), c.expected) << c.lower << " " << c.higher << " press " << c.press;
	}
}

TEST_F(RangeSliderDragTest, AThumbDragStopsAtTheOtherThumb)
{
	SetThumbs(20, 60);
	Drag({25, 45, 75, 90});  // the lower thumb, pushed past the higher one
	EXPECT_EQ(Thumbs(), (std::pair<int32, int32>(60, 60)));
	SetThumbs(20, 60);
	Drag({55, 10, -40});  // the higher thumb, pulled past the lower one and the bar's end
	EXPECT_EQ(Thumbs(), (std::pair<int32, int32>(20, 20)));
}

TEST_F(RangeSliderDragTest, ARangeDragKeepsTheDistanceAndStopsAtEitherEnd)
{
	struct Case {
		std::vector<int32> path;
		bool shift;  // otherwise the secondary button
		std::pair<int32, int32> expected;
	};
	const Case cases[] = {
		{{30, 60, 80}, true, {70, 90}},    // +50
		{{10, 50, 90}, false, {80, 100}},  // +80 stops at max
		{{40, 25, 10}, true, {0, 20}},     // -30 stops at min
		{{30, 90, 30}, false, {20, 40}},   // there and back
	};
	for (const Case& c : cases) {
		SetThumbs(20, 40);
		platform_set_modifiers(c.shift ? B_SHIFT_KEY : 0);
		Drag(c.path, c.shift ? B_PRIMARY_MOUSE_BUTTON : B_SECONDARY_MOUSE_BUTTON);
		EXPECT_EQ(Thumbs(), c.expected) << c.path.back() - c.path.front();
	}
}

TEST_F(RangeSliderDragTest, NotifiesBeforeEachChangeAndSendsItsMessageOnceAtTheEnd)
{
	SetThumbs(20, 80);
	// The first change (20 to 30), two moves, a move that stays on 40, the release.
	std::vector<uint32> codes = Drag({30, 35, 40, 40});
	EXPECT_EQ(codes, (std::vector<uint32>{kModified, kModified, kModified, kDragged}));
	EXPECT_EQ(Thumbs(), (std::pair<int32, int32>(40, 80)));

	// A press on a thumb that is not moved sends only the control's message.
	EXPECT_EQ(Drag({80}), (std::vector<uint32>{kDragged}));

	// Without a modification message, only the end is told.
	running.window->Lock();
	running.slider->SetModificationMessage(NULL);
	running.window->Unlock();
	SetThumbs(20, 80);
	EXPECT_EQ(Drag({10, 5}), (std::vector<uint32>{kDragged}));
	EXPECT_EQ(Thumbs(), (std::pair<int32, int32>(5, 80)));
}

TEST_F(RangeSliderDragTest, TheWindowThreadStaysFreeWhileTheButtonIsHeld)
{
	SetThumbs(20, 80);
	Press({20, 30, 45}, B_PRIMARY_MOUSE_BUTTON);
	ASSERT_TRUE(platform_wait_for_mouse_reader(kReaderTimeout));

	// Mid-drag the window takes messages, and the value so far is shown.
	EXPECT_EQ(running.recorder->Flush(), (std::vector<uint32>{kModified, kModified}));
	EXPECT_EQ(Thumbs(), (std::pair<int32, int32>(45, 80)));
	ASSERT_TRUE(platform_wait_for_mouse_reader(kReaderTimeout));  // still polling

	Release(50);
	std::vector<uint32> codes = running.recorder->WaitFor(kDragged);
	EXPECT_EQ(codes, (std::vector<uint32>{kModified, kModified, kModified, kDragged}));
	EXPECT_EQ(Thumbs(), (std::pair<int32, int32>(50, 80)));
}

TEST_F(RangeSliderDragTest, APressWithoutTargetHandlerChangesAndSendsNothing)
{
	SetThumbs(20, 80);
	running.window->Lock();
	running.slider->SetTarget(NULL, NULL);
	running.window->Unlock();
	platform_queue_mouse(running.PointFor(50), B_PRIMARY_MOUSE_BUTTON);
	platform_queue_mouse(running.PointFor(60), 0);
	EXPECT_EQ(running.slider->track_mouse(), -1);
	EXPECT_FALSE(platform_wait_for_mouse_reader(50000));  // the mouse was never read

	// The same through a press: the drag thread ends at once.
	running.window->Lock();
	running.slider->MouseDown(BPoint(0, 0));
	running.window->Unlock();
	EXPECT_FALSE(platform_wait_for_mouse_reader(50000));
	EXPECT_EQ(Thumbs(), (std::pair<int32, int32>(20, 80)));
	EXPECT_TRUE(running.recorder->Flush().empty());

	// Nor off a window.
	RangeSlider loose(BRect(0, 0, 120, 40), "loose", "Loose", new BMessage(kDragged), 0, 100);
	EXPECT_EQ(loose.track_mouse(), -1);
}

TEST_F(RangeSliderDragTest, AControlDeletedDuringADragEndsItFirst)
{
	SetThumbs(20, 80);
	Press({20, 30}, B_PRIMARY_MOUSE_BUTTON);
	ASSERT_TRUE(platform_wait_for_mouse_reader(kReaderTimeout));

	// Deleted with the window locked, as the window's own thread would do it: the drag
	// thread is waiting for that lock and must end without touching the control again.
	running.window->Lock();
	running.slider->RemoveSelf();
	delete running.slider;
	running.slider = nullptr;
	running.window->Unlock();
	platform_queue_mouse(BPoint(0, 0), 0);
	EXPECT_EQ(running.recorder->Flush(), (std::vector<uint32>{kModified}));  // no end message
}

TEST_F(RangeSliderDragTest, AWindowQuitDuringADragTakesTheDragDown)
{
	BWindow* window = new BWindow(BRect(0, 0, 200, 100), "short", B_TITLED_WINDOW, 0);
	test::MessageRecorder* recorder = new test::MessageRecorder;
	RangeSlider* slider =
		new RangeSlider(BRect(0, 0, 120, 40), "range", "Range", new BMessage(kDragged), 0, 100);
	window->AddChild(recorder);
	window->AddChild(slider);
	slider->SetTarget(recorder);
	window->Show();

	platform_queue_mouse(slider->ConvertToScreen(BPoint(30, 20)), B_PRIMARY_MOUSE_BUTTON);
	window->Lock();
	slider->MouseDown(BPoint(30, 20));
	window->Unlock();
	ASSERT_TRUE(platform_wait_for_mouse_reader(kReaderTimeout));
	window->Lock();
	window->Quit();  // deletes the slider with the button still held
}

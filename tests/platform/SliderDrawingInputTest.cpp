// What the two library controls need of the platform: tints, recorded drawing, bitmaps that
// carry views, the slider's geometry and drawing hooks, and the scriptable mouse.
#include <Bitmap.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <PlatformTesting.h>
#include <Slider.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::DrawingKind;
using platform::DrawingOperation;

namespace {

// Keeps only the kinds, in drawing order, so that a whole sequence can be compared in one
// expectation.
std::vector<DrawingKind> kinds_of(const std::vector<DrawingOperation>& operations)
{
	std::vector<DrawingKind> kinds;
	for (const DrawingOperation& operation : operations)
		kinds.push_back(operation.kind);
	return kinds;
}

}  // namespace

TEST(TintTest, MovesEachChannelTowardsWhiteOrBlackAndKeepsAlpha)
{
	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	EXPECT_EQ(panel, (rgb_color{216, 216, 216, 255}));
	struct Case {
		rgb_color color;
		float tint;
		rgb_color expected;
	};
	// Tints above 1 multiply each channel by 2 - tint; tints below 1 multiply its distance from
	// 255. Fractions are cut, not rounded: 239.985 gives 239 and 100 * 0.705 = 70.5 gives 70. A
	// tint of 3 would make the factor negative, so the result stops at black.
	const Case cases[] = {
		{panel, B_DARKEN_2_TINT, {152, 152, 152, 255}},   // 216 * 0.705 = 152.28
		{panel, B_LIGHTEN_2_TINT, {239, 239, 239, 255}},  // 255 - 39 * 0.385 = 239.985
		{panel, B_NO_TINT, panel},
		{{200, 100, 0, 7}, B_DARKEN_MAX_TINT, {0, 0, 0, 7}},
		{{200, 100, 0, 7}, B_LIGHTEN_MAX_TINT, {255, 255, 255, 7}},
		{{200, 100, 0, 7}, 3.0f, {0, 0, 0, 7}},  // beyond the darkest tint
		{{100, 100, 200, 255}, B_DARKEN_2_TINT, {70, 70, 141, 255}},
	};
	for (const Case& c : cases) {
		rgb_color tinted = tint_color(c.color, c.tint);
		EXPECT_EQ(tinted, c.expected) << "tint " << c.tint << " gives " << (int)tinted.red << ","
									  << (int)tinted.green << "," << (int)tinted.blue;
	}
}

TEST(DrawingRecordTest, KeepsEachCallWithTheStateItUsed)
{
	// The view is in no window: recording needs neither a window nor a lock here.
	BView view(BRect(0, 0, 49, 49), "canvas", B_FOLLOW_NONE, B_WILL_DRAW);
	BBitmap picture(BRect(0, 0, 9, 4), B_RGB32);
	view.SetHighColor(10, 20, 30);
	view.SetPenSize(2.0f);
	view.StrokeRect(BRect(1, 2, 3, 4));
	view.SetHighColor(40, 50, 60);
	view.FillRect(BRect(5, 6, 7, 8), B_SOLID_LOW);
	view.StrokeLine(BPoint(0, 1), BPoint(2, 3));
	view.FillTriangle(BPoint(0, 0), BPoint(1, 1), BPoint(2, 0));
	view.StrokeTriangle(BPoint(3, 3), BPoint(4, 4), BPoint(5, 3));
	view.DrawBitmap(&picture, BPoint(-3, 7));
	view.DrawBitmap(NULL, BPoint(1, 1));  // nothing to draw
	view.Sync();

	std::vector<DrawingOperation> drawn = view.DrawingOperations();
	// The setters leave no entries of their own; their values show up in the drawing calls that
	// follow. The NULL bitmap leaves none either.
	EXPECT_EQ(kinds_of(drawn),
		(std::vector<DrawingKind>{DrawingKind::StrokeRect, DrawingKind::FillRect,
			DrawingKind::StrokeLine, DrawingKind::FillTriangle, DrawingKind::StrokeTriangle,
			DrawingKind::DrawBitmap, DrawingKind::Sync}));
	// Fatal on a mismatch, because the checks below index into the list.
	ASSERT_EQ(drawn.size(), 7u);
	EXPECT_EQ(drawn[0].rect, BRect(1, 2, 3, 4));
	// The first entry still has the old colour although it was changed afterwards, so the state is
	// copied at the time of the call. Three components give an alpha of 255.
	EXPECT_EQ(drawn[0].highColor, (rgb_color{10, 20, 30, 255}));
	EXPECT_EQ(drawn[0].penSize, 2.0f);
	EXPECT_EQ(drawn[0].fill, B_SOLID_HIGH);
	EXPECT_EQ(drawn[1].highColor, (rgb_color{40, 50, 60, 255}));
	EXPECT_EQ(drawn[1].fill, B_SOLID_LOW);
	EXPECT_EQ(drawn[2].points[1], BPoint(2, 3));
	EXPECT_EQ(drawn[4].points[2], BPoint(5, 3));
	EXPECT_EQ(drawn[5].bitmap, &picture);
	EXPECT_EQ(drawn[5].points[0], BPoint(-3, 7));
	// The bitmap's bounds moved to the point: right is -3 + 9 = 6 and bottom is 7 + 4 = 11.
	EXPECT_EQ(drawn[5].rect, BRect(-3, 7, 6, 11));

	view.ClearDrawingOperations();
	EXPECT_TRUE(view.DrawingOperations().empty());
}

TEST(BitmapViewsTest, ABitmapThatAcceptsViewsOwnsAndLocksItsViewTree)
{
	// The third argument makes the bitmap accept views. Without it, as with `plain` below,
	// AddChild() does nothing and Lock() fails.
	BBitmap* bitmap = new BBitmap(BRect(0, 0, 19, 9), B_RGB32, true);
	BView* child = new BView(BRect(0, 0, 19, 9), "child", B_FOLLOW_NONE, B_WILL_DRAW);
	ASSERT_TRUE(bitmap->Lock());
	bitmap->AddChild(child);
	EXPECT_TRUE(bitmap->IsLocked());
	bitmap->Unlock();
	EXPECT_FALSE(bitmap->IsLocked());
	EXPECT_EQ(bitmap->CountChildren(), 1);
	EXPECT_EQ(bitmap->ChildAt(0), child);
	EXPECT_EQ(bitmap->FindView("child"), child);
	ASSERT_NE(child->Window(), nullptr);
	// The child sees a window of its own, with the bitmap's bounds, which gives it a looper to
	// lock.
	EXPECT_EQ(child->Window()->Bounds(), bitmap->Bounds());

	// The child's looper is the bitmap's: locking it from another thread works and is
	// exclusive.
	std::thread other([child] {
		// A fatal failure here returns from the lambda only; the join and the size check below
		// still run.
		ASSERT_TRUE(child->LockLooper());
		child->FillRect(BRect(0, 0, 1, 1));
		child->UnlockLooper();
	});
	other.join();
	EXPECT_EQ(child->DrawingOperations().size(), 1u);
	delete bitmap;  // deletes the child too (the address sanitizer sees a leak otherwise)

	BBitmap plain(BRect(0, 0, 1, 1), B_RGB32);
	BView loose(BRect(0, 0, 1, 1), "loose", B_FOLLOW_NONE, 0);
	// The refused view stays with the test, which matters because it is on the stack and must not
	// be deleted by the bitmap.
	plain.AddChild(&loose);
	EXPECT_EQ(plain.CountChildren(), 0);
	EXPECT_EQ(loose.Window(), nullptr);
	EXPECT_FALSE(plain.Lock());
}

namespace {

const uint32 kPicked = 'Pick';

// A slider that counts its hooks, to show that drawing it calls them into the offscreen view.
class HookedSlider : public BSlider {
public:
	HookedSlider(const char* label)
		: BSlider(BRect(0, 0, 111, 39), "slider", label, new BMessage(kPicked), 0, 100)
	{
	}
	void DrawBar() override
	{
		// Note the call, then let the base class draw, so the offscreen view is still filled as in
		// a plain slider.
		calls.push_back('b');
		BSlider::DrawBar();
	}
	void DrawThumb() override
	{
		calls.push_back('t');
		BSlider::DrawThumb();
	}
	std::vector<char> calls;
};

}  // namespace

TEST(SliderTest, LimitsBarAndValueForPoint)
{
	HookedSlider slider("Level");
	EXPECT_EQ(slider.Value(), 0);
	slider.SetValue(250);
	EXPECT_EQ(slider.Value(), 100);
	slider.SetValue(-3);
	EXPECT_EQ(slider.Value(), 0);
	slider.SetLimits(10, 60);
	int32 low = 0, high = 0;
	slider.GetLimits(&low, &high);
	EXPECT_EQ(low, 10);
	EXPECT_EQ(high, 60);
	// The new limits pull the value along: 0 lies below the new minimum and becomes 10.
	EXPECT_EQ(slider.Value(), 10);
	EXPECT_EQ(slider.SnoozeAmount(), 20000);
	EXPECT_EQ(slider.Style(), B_BLOCK_THUMB);

	// Below the label's line, inset by half a thumb: a frame 111 wide gives a bar 99 wide.
	BRect bar = slider.BarFrame();
	// Half a thumb is 6, so the bar runs from 6 to 111 - 6 = 105.
	EXPECT_EQ(bar, BRect(6, 19, 105, 24));
	HookedSlider unlabelled(NULL);
	// Without a label the bar moves up from 19 to 4, the 15 that the label's line takes.
	EXPECT_EQ(unlabelled.BarFrame().top, 4.0f);

	// Along the bar from the minimum to the maximum, rounded, within the limits.
	slider.SetLimits(0, 99);
	// With limits 0 to 99 on a bar 99 wide, one unit of x is one value: 55.4 - 6 = 49.4 gives 49,
	// 55.6 - 6 = 49.6 gives 50. Points beyond either end give the nearer limit.
	struct Case {
		float x;
		int32 value;
	};
	const Case cases[] = {{6, 0}, {105, 99}, {55.4f, 49}, {55.6f, 50}, {-40, 0}, {400, 99}};
	for (const Case& c : cases)
		EXPECT_EQ(slider.ValueForPoint(BPoint(c.x, 0)), c.value) << "x " << c.x;
	// Equal limits leave no range to scale by, and the single value is still returned.
	slider.SetLimits(7, 7);
	EXPECT_EQ(slider.ValueForPoint(BPoint(50, 0)), 7);

	rgb_color fill;
	EXPECT_FALSE(slider.FillColor(&fill));
	rgb_color green = {0, 200, 0, 255};
	// FillColor() returns false until a fill colour has been switched on here.
	slider.UseFillColor(true, &green);
	EXPECT_TRUE(slider.FillColor(&fill));
	EXPECT_EQ(fill, green);

	slider.SetModificationMessage(new BMessage('Modf'));
	slider.SetModificationMessage(new BMessage('Mod2'));  // the first one is deleted
	EXPECT_EQ(slider.ModificationMessage()->what, (uint32)'Mod2');
}

TEST(SliderTest, DrawsBarThenThumbOffscreenThenShowsTheBitmap)
{
	HookedSlider slider("Level");
	slider.SetValue(50);
	slider.Draw(slider.Bounds());
	EXPECT_EQ(slider.calls, (std::vector<char>{'b', 't'}));

	BView* offscreen = slider.OffscreenView();
	ASSERT_NE(offscreen, nullptr);
	// A copy of the record, so it still describes the first frame after the slider is drawn again.
	std::vector<DrawingOperation> frame = offscreen->DrawingOperations();
	ASSERT_FALSE(frame.empty());
	EXPECT_EQ(frame.front().kind, DrawingKind::FillRect);  // the background
	EXPECT_EQ(frame.back().kind, DrawingKind::Sync);

	std::vector<DrawingOperation> shown = slider.DrawingOperations();
	// The slider itself records a single operation: bar and thumb go to the offscreen view, and
	// only the finished bitmap reaches the slider.
	ASSERT_EQ(shown.size(), 1u);
	EXPECT_EQ(shown[0].kind, DrawingKind::DrawBitmap);
	EXPECT_EQ(shown[0].rect, slider.Bounds());

	// A second frame replaces the first offscreen; a resized slider gets a new offscreen
	// view of its size.
	slider.Draw(slider.Bounds());
	// An equal count shows that the old operations were cleared first; otherwise the record would
	// have grown. `offscreen` may be used up to here, but the resize below replaces the view, so
	// it is fetched again.
	EXPECT_EQ(offscreen->DrawingOperations().size(), frame.size());
	slider.ResizeTo(200, 39);
	slider.Draw(slider.Bounds());
	EXPECT_EQ(slider.OffscreenView()->Bounds(), BRect(0, 0, 200, 39));
	EXPECT_EQ(slider.DrawingOperations().back().rect, BRect(0, 0, 200, 39));
}

TEST(InputSourceTest, GetMousePlaysQueuedStatesInTheViewsCoordinates)
{
	BWindow* window = new BWindow(BRect(100, 50, 399, 249), "input", B_TITLED_WINDOW, 0);
	BView* parent = new BView(BRect(10, 20, 109, 119), "parent", B_FOLLOW_NONE, 0);
	BView* view = new BView(BRect(5, 5, 44, 44), "view", B_FOLLOW_NONE, 0);
	parent->AddChild(view);
	window->AddChild(parent);
	// Each origin is relative to the parent, so they add up: x is 100 + 10 + 5 + 1 = 116 and y is
	// 50 + 20 + 5 + 2 = 77.
	EXPECT_EQ(view->ConvertToScreen(BPoint(1, 2)), BPoint(116, 77));
	EXPECT_EQ(view->ConvertFromScreen(BPoint(116, 77)), BPoint(1, 2));

	platform_set_mouse(BPoint(115, 75), B_PRIMARY_MOUSE_BUTTON);
	platform_queue_mouse(BPoint(120, 80), B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON);
	platform_queue_mouse(BPoint(130, 90), 0);
	BPoint where;
	uint32 buttons = 0;
	// Queued states go before the one that was set. The view's origin on the screen is (115, 75),
	// so (120, 80) reads as (5, 5).
	view->GetMouse(&where, &buttons);
	EXPECT_EQ(where, BPoint(5, 5));
	EXPECT_EQ(buttons, (uint32)(B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON));
	for (int read = 0; read < 2; read++) {  // the last state stays once the queue is empty
		// The first turn takes the queued (130, 90), which is (15, 15) in the view; the second
		// finds the queue empty and reads the same state again.
		view->GetMouse(&where, &buttons, false);
		EXPECT_EQ(where, BPoint(15, 15));
		EXPECT_EQ(buttons, 0u);
	}

	// Setting drops the queue.
	platform_queue_mouse(BPoint(0, 0), B_PRIMARY_MOUSE_BUTTON);
	platform_set_mouse(BPoint(115, 75), 0);
	// Had the queued state survived, this would read (-115, -75). A NULL for the buttons is
	// accepted.
	view->GetMouse(&where, NULL);
	EXPECT_EQ(where, BPoint(0, 0));

	// A waiter learns when a reader has taken everything queued.
	EXPECT_FALSE(platform_wait_for_mouse_reader(1000));
	platform_queue_mouse(BPoint(116, 76), B_PRIMARY_MOUSE_BUTTON);
	std::atomic<bool> polling{true};
	std::thread reader([view, &polling] {  // polls as a drag does
		BPoint point;
		while (polling.load())
			view->GetMouse(&point, NULL);
	});
	EXPECT_TRUE(platform_wait_for_mouse_reader(5000000));
	// Stop and join the reader before going on: it uses `view` and refers to the local `polling`,
	// and must not outlive either.
	polling.store(false);
	reader.join();
	// The reader has already taken the queued state, yet it remains the current one: (116, 76) is
	// (1, 1) in the view.
	view->GetMouse(&where, &buttons);
	EXPECT_EQ(where, BPoint(1, 1));
	EXPECT_EQ(buttons, (uint32)B_PRIMARY_MOUSE_BUTTON);

	platform_set_modifiers(B_SHIFT_KEY | B_CONTROL_KEY);
	EXPECT_EQ(modifiers(), (uint32)(B_SHIFT_KEY | B_CONTROL_KEY));
	// The modifiers are global to the process, so clear them for the tests that follow.
	platform_set_modifiers(0);
	EXPECT_EQ(modifiers(), 0u);
	window->Quit();
}

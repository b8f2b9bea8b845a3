// The preview view: where it puts its bitmap, what it draws, and drawing off a window.
#include <PreviewView.h>

#include <Bitmap.h>
#include <InterfaceDefs.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using platform::DrawingKind;
using platform::DrawingOperation;

namespace {

// A window that is never run: the test thread made it and holds its lock.
struct StillWindow {
	StillWindow() : window(new BWindow(BRect(0, 0, 400, 400), "still", B_TITLED_WINDOW, 0)) {}
	// Quit() needs the lock held and deletes the window together with its attached views, so the
	// tests never delete those views themselves.
	~StillWindow() { window->Quit(); }
	BWindow* window;
};

}  // namespace

TEST(PreviewViewTest, CentresTheBitmapAndTruncatesTowardZero)
{
	struct Case {
		BRect frame;
		int32 width;
		int32 height;
		BPoint origin;
	};
	// The extent is right minus left, one less than the pixels covered: (199 - 100) / 2 = 49 and
	// (149 - 100) / 2 = 24. In the second case y is (99 - 100) / 2, which truncates to 0 where
	// rounding down would give -1.
	const Case cases[] = {
		{BRect(0, 0, 199, 149), 100, 100, BPoint(49, 24)},
		{BRect(0, 0, 99, 99), 200, 100, BPoint(-50, 0)},  // (99 - 200) / 2 = -50
		{BRect(30, 40, 130, 90), 10, 7, BPoint(45, 21)},  // only the extent counts
		{BRect(0, 0, 20.25f, 9.5f), 4, 4, BPoint(8, 3)},  // extents rounded up: 21, 10
	};
	for (const Case& c : cases) {
		StillWindow still;
		PreviewView* view = new PreviewView(c.frame, c.width, c.height);
		// From here on the window owns the view.
		still.window->AddChild(view);
		view->RedisplayBitmap();
		std::vector<DrawingOperation> drawn = view->DrawingOperations();
		ASSERT_EQ(drawn.size(), 2u);
		EXPECT_EQ(drawn[0].kind, DrawingKind::DrawBitmap);
		// The same pointer, so the view draws its own bitmap and not a copy.
		EXPECT_EQ(drawn[0].bitmap, view->ReturnBitmap());
		EXPECT_EQ(drawn[0].points[0], c.origin) << c.width << " x " << c.height;
		// Sync() waits for the drawing issued before it, so it has to follow the bitmap.
		EXPECT_EQ(drawn[1].kind, DrawingKind::Sync);
	}
}

TEST(PreviewViewTest, OwnsAViewBitmapOfTheRequestedSize)
{
	PreviewView view(BRect(0, 0, 199, 149), 100, 60);
	EXPECT_STREQ(view.Name(), "preview_view");
	EXPECT_EQ(view.ResizingMode(), (uint32)(B_FOLLOW_LEFT | B_FOLLOW_TOP));
	EXPECT_EQ(view.Flags(), (uint32)B_WILL_DRAW);
	EXPECT_EQ(view.ViewColor(), ui_color(B_PANEL_BACKGROUND_COLOR));

	BBitmap* bitmap = view.ReturnBitmap();
	ASSERT_NE(bitmap, nullptr);
	// BRect edges are inclusive, so 100 x 60 pixels end at 99 and 59.
	EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 99, 59));
	EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
	ASSERT_EQ(bitmap->CountChildren(), 1);
	BView* child = bitmap->ChildAt(0);
	EXPECT_STREQ(child->Name(), "bitmap_view");
	EXPECT_EQ(child->Frame(), bitmap->Bounds());
	EXPECT_EQ(child->ResizingMode(), (uint32)B_FOLLOW_NONE);
	EXPECT_EQ(child->Flags(), (uint32)(B_WILL_DRAW | B_SUBPIXEL_PRECISE));

	// A client draws into the bitmap through its child, with the bitmap locked.
	ASSERT_TRUE(bitmap->Lock());
	child->FillRect(child->Bounds());
	bitmap->Unlock();
	EXPECT_EQ(child->DrawingOperations().size(), 1u);

	// No pixels to hold: no bitmap view either, and nothing leaks.
	PreviewView empty(BRect(0, 0, 10, 10), 0, 5);
	// The bitmap object exists even with a width of 0, so a client has to look for the child, not
	// for a null bitmap, before drawing.
	EXPECT_EQ(empty.ReturnBitmap()->CountChildren(), 0);
}

TEST(PreviewViewTest, DrawsADarkFrameWithLightBottomAndRightThenTheBitmap)
{
	StillWindow still;
	PreviewView* view = new PreviewView(BRect(10, 10, 209, 159), 100, 100);
	still.window->AddChild(view);
	// A pen size other than 1 is set first, to show that Draw() picks its own for the frame.
	view->SetPenSize(3.0f);
	view->Draw(view->Bounds());

	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	const rgb_color dark = tint_color(panel, B_DARKEN_2_TINT);
	const rgb_color light = tint_color(panel, B_LIGHTEN_2_TINT);
	std::vector<DrawingOperation> drawn = view->DrawingOperations();
	ASSERT_EQ(drawn.size(), 5u);
	EXPECT_EQ(drawn[0].kind, DrawingKind::StrokeRect);
	// The frame is in the view's own coordinates, so its position at (10, 10) in the window drops
	// out.
	EXPECT_EQ(drawn[0].rect, BRect(0, 0, 199, 149));
	EXPECT_EQ(drawn[0].highColor, dark);
	EXPECT_EQ(drawn[0].penSize, 1.0f);
	struct Line {
		BPoint from;
		BPoint to;
	};
	// These lines cover the bottom and right sides of the dark rectangle, so they must come after
	// it; only the top and left stay dark.
	const Line lines[] = {{BPoint(0, 149), BPoint(199, 149)}, {BPoint(199, 149), BPoint(199, 0)}};
	for (int i = 0; i < 2; i++) {
		const DrawingOperation& line = drawn[1 + i];
		EXPECT_EQ(line.kind, DrawingKind::StrokeLine);
		EXPECT_EQ(line.points[0], lines[i].from);
		EXPECT_EQ(line.points[1], lines[i].to);
		EXPECT_EQ(line.highColor, light);
	}
	for (const DrawingOperation& operation : drawn)
		EXPECT_EQ(operation.fill, B_SOLID_HIGH);
	// Draw() ends with the same two operations as RedisplayBitmap(), at the same centred origin.
	EXPECT_EQ(drawn[3].kind, DrawingKind::DrawBitmap);
	EXPECT_EQ(drawn[3].points[0], BPoint(49, 24));
	EXPECT_EQ(drawn[4].kind, DrawingKind::Sync);
}

TEST(PreviewViewTest, RedisplayOffAWindowDrawsNothing)
{
	PreviewView view(BRect(0, 0, 199, 149), 100, 100);
	view.RedisplayBitmap();
	// Without a window not even the Sync is issued.
	EXPECT_TRUE(view.DrawingOperations().empty());
	view.Draw(view.Bounds());  // the frame, but no bitmap
	for (const DrawingOperation& operation : view.DrawingOperations())
		EXPECT_NE(operation.kind, DrawingKind::DrawBitmap);
}

TEST(PreviewViewTest, AWorkerThreadRedisplaysInARunningWindow)
{
	BWindow* window = new BWindow(BRect(0, 0, 300, 300), "running", B_TITLED_WINDOW, 0);
	PreviewView* view = new PreviewView(BRect(0, 0, 199, 149), 100, 100);
	window->AddChild(view);
	// The constructor leaves the window locked by this thread; the first Show() starts the
	// window's own thread and gives up that lock, which the worker needs in order to draw.
	window->Show();

	std::thread worker([view] {
		uint32* bits = static_cast<uint32*>(view->ReturnBitmap()->Bits());
		// Writing pixels directly records no drawing operation, so the count below comes from the
		// redisplay alone.
		bits[0] = 0xFF112233;
		view->RedisplayBitmap();
	});
	// Joining first makes sure that the worker has finished drawing before its operations are
	// counted.
	worker.join();
	EXPECT_EQ(view->DrawingOperations().size(), 2u);
	// Quit() must be called with the lock held. It deletes the window and the view, so no Unlock()
	// may follow.
	window->Lock();
	window->Quit();
}

#include <PreviewView.h>

#include <Bitmap.h>
#include <InterfaceDefs.h>

#include <cmath>

namespace {

// Where a bitmap of `size` pixels starts when centred on a frame of `extent` (the frame's
// right - left, without the + 1): half the difference in integer division, which truncates
// toward zero for a bitmap larger than the frame too.
float centred_origin(float extent, int32 size)
{
	int32 wholeExtent = (int32)std::ceil(extent);
	return (float)((wholeExtent - size) / 2);
}

}  // namespace

PreviewView::PreviewView(BRect frame, int32 width, int32 height)
	: BView(frame, "preview_view", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
	  bitmap(NULL),
	  bitmap_origin(centred_origin(frame.right - frame.left, width),
		  centred_origin(frame.bottom - frame.top, height))
{
	bitmap = new BBitmap(BRect(0, 0, width - 1, height - 1), B_RGB32, true, false);
	BView* bitmapView =
		new BView(bitmap->Bounds(), "bitmap_view", B_FOLLOW_NONE, B_WILL_DRAW | B_SUBPIXEL_PRECISE);
	bitmap->Lock();
	bitmap->AddChild(bitmapView);
	bitmap->Unlock();
	// A size of zero or less gives a bitmap without pixels, which takes no view.
	if (bitmap->CountChildren() == 0)
		delete bitmapView;
	SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
}

PreviewView::~PreviewView()
{
	delete bitmap;
}

void PreviewView::Draw(BRect update)
{
	BView::Draw(update);
	rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	BRect bounds = Bounds();

	SetHighColor(tint_color(panel, B_DARKEN_2_TINT));
	SetPenSize(1.0f);
	StrokeRect(bounds, B_SOLID_HIGH);
	// The bottom and right edges again, light, so that the view looks sunken.
	SetHighColor(tint_color(panel, B_LIGHTEN_2_TINT));
	StrokeLine(bounds.LeftBottom(), bounds.RightBottom(), B_SOLID_HIGH);
	StrokeLine(bounds.RightBottom(), bounds.RightTop(), B_SOLID_HIGH);

	RedisplayBitmap();
}

void PreviewView::RedisplayBitmap()
{
	if (!LockLooper())
		return;
	DrawBitmap(bitmap, bitmap_origin);
	Sync();
	UnlockLooper();
}

// A panel-coloured view with a sunken frame that shows an offscreen B_RGB32 bitmap centred in
// itself. A client fills the bitmap (through its bits, or by drawing in its child view
// "bitmap_view" with the bitmap locked) and then calls RedisplayBitmap().
#ifndef PREVIEW_VIEW_H
#define PREVIEW_VIEW_H

#include <Point.h>
#include <View.h>

class BBitmap;

class PreviewView : public BView {
public:
	// A view named "preview_view" with `frame`, owning a `width` x `height` bitmap that
	// accepts views and carries the child view "bitmap_view". The bitmap is centred: its
	// origin is half the difference of the frame's extent (right - left, without the + 1) and
	// the bitmap's size, truncated toward zero, so a bitmap larger than the frame has a
	// negative origin and is clipped.
	PreviewView(BRect frame, int32 width, int32 height);
	// Deletes the bitmap and its child view.
	~PreviewView() override;

	// The frame (dark, its bottom and right edges light), then the bitmap. Window thread.
	void Draw(BRect update) override;

	// Draws the bitmap at its origin and syncs, with the view's looper locked; does nothing
	// when the view is in no window. Any thread.
	void RedisplayBitmap();

	// The bitmap, still owned by the view. Undefined until the client first fills it.
	BBitmap* ReturnBitmap() const { return bitmap; }

private:
	BBitmap* bitmap;
	BPoint bitmap_origin;  // the bitmap's top-left corner, in the view's coordinates
};

#endif

// Pixels of numpy arrays into bitmaps and back. An array holds its pixels in one of four
// layouts (red, green, blue, alpha; red, green, blue; the bitmaps' own blue, green, red,
// alpha; or gray); a bitmap's bytes are blue, green, red, alpha. None of these calls touch
// Python, so they run with the interpreter's lock released.
#ifndef PYHOST_ARRAY_BITMAP_H
#define PYHOST_ARRAY_BITMAP_H

#include <Bitmap.h>

#include <memory>

namespace pyhost {

// The order of an array's channels.
enum class Layout {
	kRgba,  // height x width x 4: red, green, blue, alpha
	kRgb,   // height x width x 3: alpha left out (255 going in)
	kBgra,  // height x width x 4 in the bitmaps' own order: blue, green, red, alpha
	kGray,  // height x width: one level copied into red, green and blue
};

// The channels a pixel of `layout` has: 4, 3 or 1.
int64 channel_count(Layout layout);

// An array's pixels where they lie: `height` rows of `width` pixels, each stride in bytes and
// possibly negative (a reversed view).
struct PixelView {
	const uint8* data = nullptr;
	int64 height = 0;
	int64 width = 0;
	Layout layout = Layout::kRgba;
	int64 rowStride = 0;
	int64 pixelStride = 0;
	int64 channelStride = 0;  // 0 for gray
	bool boolean = false;     // gray of bools: true is white, false black

	// Rows of packed 4-byte pixels in the bitmaps' order, one right after another: the
	// memory of a B_RGB32 bitmap as it is.
	bool IsBitmapMemory() const;
};

// Where pixels are written: an array's memory in one of the layouts.
struct PixelTarget {
	uint8* data = nullptr;
	Layout layout = Layout::kRgba;
	int64 rowStride = 0;
	int64 pixelStride = 0;
	int64 channelStride = 0;
};

// A new B_RGB32 bitmap of the view's pixels: gray copied into red, green and blue, alpha 255
// where the view has none.
std::unique_ptr<BBitmap> bitmap_from_pixels(const PixelView& view);

// Writes the view's pixels into `bitmap`, a 32-bit bitmap of the view's size.
void copy_into_bitmap(const PixelView& view, BBitmap* bitmap);

// Writes the pixels of a 32-bit `bitmap` into `target`, an array of the bitmap's size. For a
// gray target the bitmap must be gray (is_gray_bitmap): its red is written.
void pixels_from_bitmap(const BBitmap& bitmap, const PixelTarget& target);

// Turns the pixels of a 32-bit `bitmap` whose rows are not padded into red, green, blue, alpha
// bytes where they are, so that the bitmap's memory can serve as a height x width x 4 array.
void rgba_in_place(BBitmap& bitmap);

}  // namespace pyhost

#endif

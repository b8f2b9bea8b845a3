// Pixels of numpy arrays into bitmaps and back. An array's pixels are red, green, blue (and
// alpha); a bitmap's bytes are blue, green, red, alpha. None of these calls touch Python, so
// they run with the interpreter's lock released.
#ifndef PYHOST_ARRAY_BITMAP_H
#define PYHOST_ARRAY_BITMAP_H

#include <Bitmap.h>

#include <memory>

namespace pyhost {

// An array's pixels where they lie: `height` rows of `width` pixels of `channels` bytes, each
// stride in bytes and possibly negative (a reversed view).
struct PixelView {
	const uint8* data = nullptr;
	int64 height = 0;
	int64 width = 0;
	int64 channels = 0;  // 1 (gray), 3 (RGB) or 4 (RGBA)
	int64 rowStride = 0;
	int64 pixelStride = 0;
	int64 channelStride = 0;
	bool boolean = false;  // 1 channel of bools: true is white, false black
};

// A new B_RGB32 bitmap of the view's pixels: gray copied into red, green and blue, alpha 255
// where the view has none.
std::unique_ptr<BBitmap> bitmap_from_pixels(const PixelView& view);

// Writes the pixels of a 32-bit `bitmap` into `target`, a C-ordered height x width x
// `channels` array (3: alpha left out, or 4).
void pixels_from_bitmap(const BBitmap& bitmap, uint8* target, int64 channels);

// Turns the pixels of a 32-bit `bitmap` whose rows are not padded into red, green, blue, alpha
// bytes where they are, so that the bitmap's memory can serve as a height x width x 4 array.
void rgba_in_place(BBitmap& bitmap);

}  // namespace pyhost

#endif

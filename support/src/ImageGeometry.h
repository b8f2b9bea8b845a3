// The shape of a 32-bit image as the library routines read it: rows of width words, back to
// back. Private to the library.
#ifndef SUPPORT_IMAGE_GEOMETRY_H
#define SUPPORT_IMAGE_GEOMETRY_H

#include <Bitmap.h>

struct ImageGeometry {
	int32 width = 0;
	int32 height = 0;
	uint32* bits = nullptr;

	// True when the bitmap holds width x height pixel words, rows exactly 4 * width bytes
	// apart; anything else (no bitmap, no pixels, an 8-bit space) is not for these routines.
	bool IsUsable() const { return bits != nullptr && width > 0 && height > 0; }
};

// Width and height from `right - left + 1` and `bottom - top + 1` of the bounds, with the
// differences taken by `measure` (ceiling for the blur, truncation for the equalization).
template <class Measure>
ImageGeometry image_geometry(const BBitmap* bitmap, Measure measure)
{
	ImageGeometry geometry;
	if (bitmap == nullptr || bitmap->Bits() == nullptr)
		return geometry;
	BRect bounds = bitmap->Bounds();
	int64 width = measure(bounds.right - bounds.left) + 1;
	int64 height = measure(bounds.bottom - bounds.top) + 1;
	if (width <= 0 || height <= 0 || bitmap->BytesPerRow() != width * 4
		|| (int64)bitmap->BitsLength() < width * height * 4)
		return geometry;
	geometry.width = (int32)width;
	geometry.height = (int32)height;
	geometry.bits = static_cast<uint32*>(bitmap->Bits());
	return geometry;
}

#endif

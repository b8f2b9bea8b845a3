#include <Bitmap.h>

#include <cmath>
#include <cstring>

int32 bytes_per_pixel(color_space space)
{
	switch (space) {
		case B_RGB32:
		case B_RGBA32:
			return 4;
		case B_CMAP8:
		case B_GRAY8:
			return 1;
		default:
			return 0;
	}
}

BBitmap::BBitmap(BRect bounds, color_space space, bool, bool)
{
	_Allocate(bounds, space);
}

BBitmap::BBitmap(const BBitmap* source, bool, bool)
{
	if (source == nullptr)
		return;
	_Allocate(source->Bounds(), source->ColorSpace());
	if (fBits != nullptr && source->Bits() != nullptr)
		std::memcpy(fBits, source->Bits(), fBitsLength);
}

BBitmap::~BBitmap()
{
	delete[] fBits;
}

void BBitmap::_Allocate(BRect bounds, color_space space)
{
	fBounds = bounds;
	fColorSpace = space;
	int32 pixelBytes = bytes_per_pixel(space);
	if (pixelBytes == 0 || !bounds.IsValid())
		return;

	// Edges are whole pixels; a width of right - left + 1 as the inclusive edges say.
	int64 width = (int64)std::floor(bounds.right) - (int64)std::floor(bounds.left) + 1;
	int64 height = (int64)std::floor(bounds.bottom) - (int64)std::floor(bounds.top) + 1;
	int64 rowBytes = (width * pixelBytes + 3) & ~(int64)3;
	int64 length = rowBytes * height;
	if (width <= 0 || height <= 0 || length > INT32_MAX)
		return;

	fBytesPerRow = (int32)rowBytes;
	fBitsLength = (int32)length;
	fBits = new uint8[length]();
}

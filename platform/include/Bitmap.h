// An image in memory: rows of pixels in one contiguous buffer.
#ifndef _BITMAP_H
#define _BITMAP_H

#include <GraphicsDefs.h>
#include <Rect.h>

class _EXPORT BBitmap {
public:
	// Makes a bitmap covering `bounds` (inclusive edges) in `space`, filled with zero bytes.
	// Rows of B_RGB32 and B_RGBA32 take 4 bytes a pixel; rows of 8-bit spaces are padded to a
	// multiple of 4 bytes. An unknown space or an invalid rectangle gives a bitmap without
	// pixels whose InitCheck() is B_BAD_VALUE.
	BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
		bool needsContiguous = false);
	// Makes a copy of `source` with the same bounds, colour space and pixels.
	BBitmap(const BBitmap* source, bool acceptsViews = false, bool needsContiguous = false);
	virtual ~BBitmap();

	BBitmap(const BBitmap&) = delete;
	BBitmap& operator=(const BBitmap&) = delete;

	status_t InitCheck() const { return fBits != nullptr ? B_OK : B_BAD_VALUE; }
	bool IsValid() const { return fBits != nullptr; }

	void* Bits() const { return fBits; }
	int32 BitsLength() const { return fBitsLength; }
	int32 BytesPerRow() const { return fBytesPerRow; }
	BRect Bounds() const { return fBounds; }
	color_space ColorSpace() const { return fColorSpace; }

private:
	void _Allocate(BRect bounds, color_space space);

	BRect fBounds;
	color_space fColorSpace = B_NO_COLOR_SPACE;
	int32 fBytesPerRow = 0;
	int32 fBitsLength = 0;
	uint8* fBits = nullptr;
};

#endif

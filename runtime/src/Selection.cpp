/*
 * Keeps a layer's selection as a byte mask with its bounding rectangle. SelectMask replaces both;
 * until it finds a nonzero byte, the selection is empty and its rectangle is the whole layer.
 */
#include <Selection.h>

#include <cstring>

Selection::Selection(BRect layerBounds)
	: mask(NULL),
	  mask_bytes_per_row(0),
	  layer_bounds(layerBounds),
	  bounding_rect(layerBounds),
	  empty(true)
{
}

Selection::~Selection()
{
	delete[] mask;
}

bool Selection::IsEmpty() const
{
	return empty;
}

BRect Selection::GetBoundingRect() const
{
	return bounding_rect;
}

void Selection::SelectMask(const uint8* bytes, int32 bytesPerRow)
{
	// The old mask is freed before `bytes` is read, so `bytes` must not point into it.
	delete[] mask;
	mask = NULL;
	mask_bytes_per_row = 0;
	bounding_rect = layer_bounds;
	empty = true;

	int32 width = layer_bounds.IntegerWidth() + 1;
	int32 height = layer_bounds.IntegerHeight() + 1;
	// Starts inverted so the first selected pixel sets every edge; pixels (2, 1) and (5, 3) give
	// (2, 1, 5, 3), inclusive.
	int32 left = width, top = height, right = -1, bottom = -1;
	for (int32 y = 0; y < height; y++) {
		const uint8* row = bytes + (int64)y * bytesPerRow;
		for (int32 x = 0; x < width; x++) {
			if (row[x] == 0)
				continue;
			if (x < left)
				left = x;
			if (x > right)
				right = x;
			if (y < top)
				top = y;
			bottom = y;
		}
	}
	if (right < 0)
		return;

	mask = new uint8[(size_t)width * height];
	mask_bytes_per_row = width;
	for (int32 y = 0; y < height; y++) {
		const uint8* row = bytes + (int64)y * bytesPerRow;
		// Any nonzero byte becomes 0xFF, so partial values are not kept.
		for (int32 x = 0; x < width; x++)
			mask[(int64)y * width + x] = row[x] != 0 ? 0xFF : 0x00;
	}
	bounding_rect = BRect(left, top, right, bottom);
	empty = false;
}

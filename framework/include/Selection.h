// The user's selection on the active layer: a mask of one byte per pixel, or none.
#ifndef FRAMEWORK_SELECTION_H
#define FRAMEWORK_SELECTION_H

#include <Rect.h>
#include <SupportDefs.h>

class _EXPORT Selection {
public:
	// An empty selection of a layer with `layerBounds`.
	explicit Selection(BRect layerBounds);
	~Selection();

	Selection(const Selection&) = delete;
	Selection& operator=(const Selection&) = delete;

	// True when nothing is selected.
	bool IsEmpty() const;
	// Bounds of the selected pixels, right and bottom included; the layer's bounds when the
	// selection is empty.
	BRect GetBoundingRect() const;

	// True when pixel (x, y), counted from 0 at the layer's top left, is selected. Without a
	// mask every pixel is.
	bool IncludesPixel(int32 x, int32 y) const
	{
		if (mask == NULL)
			return true;
		return (mask[y * mask_bytes_per_row + x] & 0x01) != 0;
	}

	// Host side: selects the pixels whose byte in `bytes` (one per pixel, `bytesPerRow` a row,
	// the layer's size) is non-zero. A mask without a selected pixel leaves the selection
	// empty, without a mask.
	void SelectMask(const uint8* bytes, int32 bytesPerRow);

private:
	uint8* mask;
	int32 mask_bytes_per_row;
	BRect layer_bounds;
	BRect bounding_rect;
	bool empty;
};

#endif

// Walking the pixels of a 32-bit bitmap that a selection includes.
#ifndef SUPPORT_PIXEL_WALK_H
#define SUPPORT_PIXEL_WALK_H

#include <Bitmap.h>
#include <Selection.h>

// True when the selection limits which pixels change: a NULL or empty selection counts as
// every pixel.
inline bool selection_limits_pixels(const Selection* selection)
{
	return selection != NULL && !selection->IsEmpty();
}

// Calls `change(word)` for every 32-bit pixel word of `bitmap` that `selection` includes, in
// memory order; every other word is left as it was.
template <class Change>
void for_each_selected_pixel(BBitmap* bitmap, const Selection* selection, Change change)
{
	uint32* word = static_cast<uint32*>(bitmap->Bits());
	if (!selection_limits_pixels(selection)) {
		int32 count = bitmap->BitsLength() / 4;
		for (int32 i = 0; i < count; i++)
			change(word[i]);
		return;
	}
	BRect bounds = bitmap->Bounds();
	int32 lastColumn = (int32)(bounds.right - bounds.left);
	int32 lastRow = (int32)(bounds.bottom - bounds.top);
	for (int32 y = 0; y <= lastRow; y++) {
		for (int32 x = 0; x <= lastColumn; x++, word++) {
			if (selection->IncludesPixel(x, y))
				change(*word);
		}
	}
}

// Calls `change(x)` for every column x in first ... last (both included) of row `y` that
// `selection` includes; a NULL or empty selection includes every column.
template <class Change>
void for_each_selected_column(const Selection* selection, int32 y, int32 first, int32 last,
	Change change)
{
	bool limited = selection_limits_pixels(selection);
	for (int32 x = first; x <= last; x++) {
		if (!limited || selection->IncludesPixel(x, y))
			change(x);
	}
}

#endif

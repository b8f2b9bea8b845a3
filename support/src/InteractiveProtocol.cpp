/*
 * Pairs a preview bitmap with a saved copy, so that a pass can read the copy while overwriting the
 * preview.
 */
#include "InteractiveProtocol.h"

#include <cstring>

bool is_32_bit(const BBitmap* bitmap)
{
	return bitmap->IsValid() && bytes_per_pixel(bitmap->ColorSpace()) == 4;
}

void PreviewPair::Set(Manipulator& owner, BBitmap* bitmap)
{
	// The same bitmap keeps its old copy, whatever its pixels now hold.
	if (bitmap == preview_bitmap)
		return;
	delete preview_copy;
	if (bitmap != NULL) {
		preview_bitmap = bitmap;
		preview_copy = owner.DuplicateBitmap(bitmap, 0, false);
	} else {
		preview_bitmap = NULL;
		preview_copy = NULL;
	}
}

void PreviewPair::Restore()
{
	if (preview_copy == NULL)
		return;
	std::memcpy(preview_bitmap->Bits(), preview_copy->Bits(), preview_bitmap->BitsLength());
}

PassBitmaps choose_pass_bitmaps(const PreviewPair& preview, BBitmap* bitmap)
{
	if (bitmap == preview.preview_bitmap)
		return {preview.preview_copy, bitmap};
	// Allocated here; the preview pair keeps no pointer to it.
	return {bitmap, new BBitmap(bitmap->Bounds(), B_RGB32, false, false)};
}

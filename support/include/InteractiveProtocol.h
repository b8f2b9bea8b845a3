// The pieces of the interactive manipulators' shape (InteractiveManipulator.h): the host's
// preview bitmap with the add-on's untouched copy of it, and the choice of the bitmaps a final
// pass reads and writes.
#ifndef SUPPORT_INTERACTIVE_PROTOCOL_H
#define SUPPORT_INTERACTIVE_PROTOCOL_H

#include <Manipulator.h>

// True for a valid bitmap of four bytes a pixel, the only kind the passes read and write.
bool is_32_bit(const BBitmap* bitmap);

// The preview bitmap (the host's, not owned) and its untouched duplicate (owned); both NULL
// until Set is given a bitmap.
class PreviewPair {
public:
	PreviewPair() : preview_bitmap(NULL), preview_copy(NULL) {}
	~PreviewPair() { delete preview_copy; }
	PreviewPair(const PreviewPair&) = delete;
	PreviewPair& operator=(const PreviewPair&) = delete;

	// Nothing when `bitmap` already is the preview bitmap. Otherwise deletes the copy and takes
	// `bitmap` with a copy made by `owner.DuplicateBitmap(bitmap, 0, false)`, or NULL for both.
	void Set(Manipulator& owner, BBitmap* bitmap);
	// Copies the untouched copy back over the preview bitmap (the preview bitmap's
	// BitsLength() bytes); nothing without a copy.
	void Restore();

	BBitmap* preview_bitmap;
	BBitmap* preview_copy;
};

// The bitmaps a final pass reads and writes.
struct PassBitmaps {
	BBitmap* source;
	BBitmap* target;
};

// For the preview bitmap: its copy and itself. For any other bitmap: the bitmap itself and a
// new B_RGB32 bitmap of its bounds, which the caller owns.
PassBitmaps choose_pass_bitmaps(const PreviewPair& preview, BBitmap* bitmap);

#endif

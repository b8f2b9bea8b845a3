// What the interactive manipulators share: the host's preview bitmap with the add-on's
// untouched copy of it, the choice of the bitmaps a final pass reads and writes, and the
// configuration view made on the first request.
#ifndef SUPPORT_INTERACTIVE_PROTOCOL_H
#define SUPPORT_INTERACTIVE_PROTOCOL_H

#include <Manipulator.h>

#include <memory>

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

// The configuration view kept in `config_view`, made on the first call as
// `View(manipulator, target)` and given `settings` with its ChangeSettings.
template <class View, class Owner, class Settings>
View* configuration_view_once(std::unique_ptr<View>& config_view, Owner* manipulator,
	const BMessenger& target, Settings* settings)
{
	if (config_view == NULL) {
		config_view.reset(new View(manipulator, target));
		config_view->ChangeSettings(settings);
	}
	return config_view.get();
}

#endif

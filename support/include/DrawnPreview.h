// What an interactive add-on's preview bitmap shows: the settings of the last pass drawn into
// it, or nothing; or that its pixels were restored since. The manipulators that accept a drawn
// preview as their result ask it before they redraw.
#ifndef SUPPORT_DRAWN_PREVIEW_H
#define SUPPORT_DRAWN_PREVIEW_H

template <class Settings>
class DrawnPreview {
public:
	// `shown` is the add-on's record of the settings the preview bitmap shows (its
	// previous_settings); Drew writes it, Shows and Previewed read it. Nothing is drawn at
	// first.
	explicit DrawnPreview(Settings& shown) : fShown(shown), fState(kNothing) {}
	DrawnPreview(const DrawnPreview&) = delete;
	DrawnPreview& operator=(const DrawnPreview&) = delete;

	// True when the preview bitmap shows the pixels of a pass, the last one drawn into it,
	// drawn with settings equal to `wanted`.
	bool Shows(const Settings& wanted) const { return fState == kDrawn && wanted == fShown; }
	// True when the last pass drawn since the last Forget was drawn with settings equal to
	// `wanted`, whether its pixels stand or were restored since.
	bool Previewed(const Settings& wanted) const { return fState != kNothing && wanted == fShown; }

	// A pass has drawn `used` into the preview bitmap.
	void Drew(const Settings& used)
	{
		fShown = used;
		fState = kDrawn;
	}
	// The preview bitmap's pixels were restored, but the last pass still counts as previewed.
	void Restored()
	{
		if (fState == kDrawn)
			fState = kRestored;
	}
	// Nothing drawn counts any more: the preview bitmap is new, or its pixels were restored.
	// The record of what was drawn last keeps its value.
	void Forget() { fState = kNothing; }

private:
	enum State { kNothing, kDrawn, kRestored };

	Settings& fShown;
	State fState;
};

#endif

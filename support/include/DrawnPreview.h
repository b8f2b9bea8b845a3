// What an interactive add-on's preview bitmap shows: the settings of the last pass drawn into
// it, or nothing. The manipulators that accept a drawn preview as their result ask it before
// they redraw.
#ifndef SUPPORT_DRAWN_PREVIEW_H
#define SUPPORT_DRAWN_PREVIEW_H

template <class Settings>
class DrawnPreview {
public:
	// `shown` is the add-on's record of the settings the preview bitmap shows (its
	// previous_settings); Drew writes it, Shows reads it. Nothing is drawn at first.
	explicit DrawnPreview(Settings& shown) : fShown(shown), fDrawn(false) {}
	DrawnPreview(const DrawnPreview&) = delete;
	DrawnPreview& operator=(const DrawnPreview&) = delete;

	// True when a pass has drawn into the preview bitmap since the last Forget, and the last
	// one was drawn with settings equal to `wanted`.
	bool Shows(const Settings& wanted) const { return fDrawn && wanted == fShown; }
	// As Shows, with the add-on's own rule for which settings give the same pixels:
	// `same(wanted, shown)` is true when they do.
	template <class Same>
	bool Shows(const Settings& wanted, Same same) const
	{
		return fDrawn && same(wanted, fShown);
	}

	// A pass has drawn `used` into the preview bitmap.
	void Drew(const Settings& used)
	{
		fShown = used;
		fDrawn = true;
	}
	// The preview bitmap no longer shows a drawn pass: it is new, or its pixels were restored.
	// The record of what was drawn last keeps its value.
	void Forget() { fDrawn = false; }

private:
	Settings& fShown;
	bool fDrawn;
};

#endif

// A horizontal control that picks an int32 value between two limits with a thumb on a bar.
// The slider draws itself into an offscreen view first (bar, then thumb, through the hooks
// DrawBar and DrawThumb) and then shows that view's bitmap.
#ifndef _SLIDER_H
#define _SLIDER_H

#include <Control.h>

class BBitmap;

enum thumb_style {
	B_BLOCK_THUMB = 0,
	B_TRIANGLE_THUMB = 1,
};

class _EXPORT BSlider : public BControl {
public:
	// Takes ownership of `message`, the message sent when the user has picked a value. The
	// value starts at `minValue`.
	BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue,
		int32 maxValue, thumb_style thumbType = B_BLOCK_THUMB,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS);
	~BSlider() override;

	// Draws the slider into its offscreen view (the background, DrawBar, DrawThumb), with the
	// offscreen bitmap locked, then draws that bitmap at the view's origin.
	void Draw(BRect updateRect) override;
	virtual void DrawBar();
	virtual void DrawThumb();

	// The value is kept within the limits.
	void SetValue(int32 value) override;
	virtual void SetLimits(int32 minimum, int32 maximum);
	void GetLimits(int32* minimum, int32* maximum) const;

	// The bar, in the view's coordinates: below the label's line (when there is a label),
	// inset from each side by half a thumb, as high as the bar is thick, both edges inclusive.
	virtual BRect BarFrame() const;
	rgb_color BarColor() const { return fBarColor; }
	// When `use` is true the bar left of the thumb is filled with `color` (when given).
	virtual void UseFillColor(bool use, const rgb_color* color = NULL);
	// True when a fill colour is in use; stores it in `color` when that is not NULL.
	bool FillColor(rgb_color* color) const;

	// The value under `point`: its horizontal place on the bar, from the minimum at the bar's
	// left edge to the maximum at its right edge, rounded to the nearest value and kept within
	// the limits.
	virtual int32 ValueForPoint(BPoint point) const;

	// How long a drag waits between two looks at the mouse, in microseconds (20000 at first).
	int32 SnoozeAmount() const { return fSnoozeAmount; }
	void SetSnoozeAmount(int32 microseconds) { fSnoozeAmount = microseconds; }

	// The message sent while the value is being changed; takes ownership of `message`.
	virtual void SetModificationMessage(BMessage* message);
	BMessage* ModificationMessage() const { return fModificationMessage; }

	thumb_style Style() const { return fStyle; }

	// The view the slider draws into: the child of an offscreen bitmap of the slider's size,
	// remade when that size has changed.
	BView* OffscreenView() const { return fOffscreenView; }

private:
	void _MakeOffscreen();
	// The thumb's centre on the bar for the current value.
	float _ThumbPosition() const;

	int32 fMinValue;
	int32 fMaxValue;
	thumb_style fStyle;
	float fBarThickness;
	rgb_color fBarColor;
	rgb_color fFillColor;
	bool fUseFillColor = false;
	int32 fSnoozeAmount;
	BMessage* fModificationMessage = nullptr;
	BBitmap* fOffscreenBitmap = nullptr;
	BView* fOffscreenView = nullptr;  // a child of the offscreen bitmap
};

#endif

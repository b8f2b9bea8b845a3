// A horizontal two-thumb slider that picks a sub-range [lower, higher] of an integer range
// [min, max]. Each thumb is a small triangle below the bar in a colour of its own; the bar
// between the thumbs shows the slider's fill colour when one is in use. A drag runs on a
// thread of its own that polls the mouse, so the window's thread stays free.
#ifndef RANGE_SLIDER_H
#define RANGE_SLIDER_H

#include <Messenger.h>
#include <OS.h>
#include <Slider.h>

#include <atomic>

class RangeSlider : public BSlider {
public:
	// Takes ownership of `message`, sent once when a drag ends. The thumbs start at `min`
	// and `max`; the limits never change afterwards.
	RangeSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 min,
		int32 max);
	// Ends a running drag and waits for its thread first.
	~RangeSlider() override;

	int32 LowerValue() const { return lower_value; }
	int32 HigherValue() const { return higher_value; }
	// SetLowerValue raises `value` to min and cuts it to the higher thumb; SetHigherValue
	// raises it to the lower thumb and cuts it to max. A changed value is stored and, in a
	// window, the whole control is drawn at once (call with the window locked); off a window
	// the value is only stored. An unchanged value draws nothing.
	void SetLowerValue(int32 value);
	void SetHigherValue(int32 value);

	// Store the colour and invalidate the control.
	void SetLowerThumbColor(rgb_color color);
	void SetHigherThumbColor(rgb_color color);
	rgb_color LowerThumbColor() const { return lower_thumb_color; }
	rgb_color HigherThumbColor() const { return higher_thumb_color; }

	// The horizontal position of a thumb's tip: the bar's left edge plus a whole number of
	// pixels per unit (the bar's width divided by the range, truncated) times the value's
	// distance from min. A range wider than the bar puts every thumb at the left edge.
	int32 LowerValueX() const;
	int32 HigherValueX() const;

	// The control's single value is not used: Value() is always 0, SetValue ignores its value.
	int32 Value() const { return 0; }
	void SetValue(int32 value) override;

	// Starts a drag on a thread of its own ("track_thread") and returns at once; the point is
	// not used. A press while a drag of this control still runs is left to that drag.
	void MouseDown(BPoint where) override;
	// A control taken out of its window ends its drag first.
	void DetachedFromWindow() override;

	// The tracking thread's function: runs track_mouse() on the RangeSlider `data`.
	static int32 track_entry(void* data);
	// One drag, until the mouse buttons are released: -1 when it cannot start (no window, no
	// target handler in a looper), 0 otherwise. Sends the modification message before each
	// change and the control's message once at the end.
	int32 track_mouse();

	// The bar, then the stretch between the thumbs in the fill colour; drawn into the
	// offscreen view while the slider draws itself.
	void DrawBar() override;
	// Both thumbs, the higher one last; the slider's own thumb is not drawn.
	void DrawThumb() override;

private:
	// The two kinds of drag, until the buttons are released; false when cut short because the
	// control is going away.
	bool _TrackRange(BWindow* window, const BMessenger& target, int32 start, uint32 buttons);
	bool _TrackThumb(BWindow* window, const BMessenger& target, int32 start, uint32 buttons,
		bool lowerThumb);
	// Sends the modification message, when there is one.
	void _Notify(const BMessenger& target) const;
	int32 _ValueX(int32 value) const;
	void _DrawThumbAt(int32 x, rgb_color color);
	// Locks the window for one step of a drag; false, without the lock, once the drag is to
	// end because the control is going away.
	bool _LockForDrag(BWindow* window);
	// Makes a running drag end at its next step and waits for its thread.
	void _EndDrag();

	int32 lower_value;
	int32 higher_value;
	int32 min_value;
	int32 max_value;
	rgb_color lower_thumb_color;
	rgb_color higher_thumb_color;

	thread_id track_thread = -1;            // the last drag's thread, until waited for
	std::atomic<bool> drag_running{false};  // from MouseDown until the buttons are released
	std::atomic<bool> drag_cancelled{false};
};

#endif

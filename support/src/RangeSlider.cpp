#include <RangeSlider.h>

#include <InterfaceDefs.h>
#include <Window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const rgb_color kLowerThumbColor = {200, 100, 100, 255};
const rgb_color kHigherThumbColor = {100, 100, 200, 255};
// How long a drag waits for the window at a time before it looks again whether the control
// is going away, in microseconds.
const bigtime_t kLockPollInterval = 10000;

}  // namespace

RangeSlider::RangeSlider(BRect frame, const char* name, const char* label, BMessage* message,
	int32 min, int32 max)
	: BSlider(frame, name, label, message, min, max, B_TRIANGLE_THUMB, B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS),
	  lower_value(min),
	  higher_value(max),
	  min_value(min),
	  max_value(max),
	  lower_thumb_color(kLowerThumbColor),
	  higher_thumb_color(kHigherThumbColor)
{
}

RangeSlider::~RangeSlider()
{
	// The tracking thread works on this control: it must be gone before the control is.
	_EndDrag();
}

void RangeSlider::SetLowerValue(int32 value)
{
	int32 clamped = std::min(std::max(value, min_value), higher_value);
	if (clamped == lower_value)
		return;
	lower_value = clamped;
	if (Window() != NULL)
		Draw(Bounds());
}

void RangeSlider::SetHigherValue(int32 value)
{
	int32 clamped = std::min(std::max(value, lower_value), max_value);
	if (clamped == higher_value)
		return;
	higher_value = clamped;
	if (Window() != NULL)
		Draw(Bounds());
}

void RangeSlider::SetLowerThumbColor(rgb_color color)
{
	lower_thumb_color = color;
	Invalidate();
}

void RangeSlider::SetHigherThumbColor(rgb_color color)
{
	higher_thumb_color = color;
	Invalidate();
}

int32 RangeSlider::_ValueX(int32 value) const
{
	BRect bar = BarFrame();
	int64 left = (int64)bar.left;
	int64 width = (int64)std::ceil(bar.right - bar.left);
	int64 range = (int64)max_value - min_value;
	// Whole pixels per unit, truncated. A range without extent has no step: every thumb
	// stays at the bar's left edge.
	int64 step = range > 0 ? width / range : 0;
	return (int32)(left + step * ((int64)value - min_value));
}

int32 RangeSlider::LowerValueX() const
{
	return _ValueX(lower_value);
}

int32 RangeSlider::HigherValueX() const
{
	return _ValueX(higher_value);
}

void RangeSlider::SetValue(int32) {}

void RangeSlider::MouseDown(BPoint)
{
	if (drag_running.load())
		return;
	if (track_thread >= 0) {
		// The last drag is done with the control; let its thread go.
		wait_for_thread(track_thread, NULL);
		track_thread = -1;
	}
	drag_running.store(true);
	thread_id thread =
		spawn_thread(&RangeSlider::track_entry, "track_thread", B_NORMAL_PRIORITY, this);
	if (thread < 0) {
		drag_running.store(false);
		return;
	}
	track_thread = thread;
	resume_thread(thread);
}

void RangeSlider::DetachedFromWindow()
{
	// The drag locks this window: it ends before the control leaves it.
	_EndDrag();
	BSlider::DetachedFromWindow();
}

void RangeSlider::_EndDrag()
{
	if (track_thread < 0)
		return;
	drag_cancelled.store(true);
	wait_for_thread(track_thread, NULL);
	track_thread = -1;
	drag_cancelled.store(false);
}

int32 RangeSlider::track_entry(void* data)
{
	RangeSlider* slider = static_cast<RangeSlider*>(data);
	int32 result = slider->track_mouse();
	slider->drag_running.store(false);
	return result;
}

bool RangeSlider::_LockForDrag(BWindow* window)
{
	while (!drag_cancelled.load()) {
		if (window->LockWithTimeout(kLockPollInterval) != B_OK)
			continue;
		if (!drag_cancelled.load())
			return true;
		window->Unlock();
	}
	return false;
}

void RangeSlider::_Notify(const BMessenger& target) const
{
	if (BMessage* message = ModificationMessage())
		target.SendMessage(message, NULL, B_INFINITE_TIMEOUT);
}

int32 RangeSlider::track_mouse()
{
	BWindow* window = Window();
	BHandler* handler = Target();
	if (window == NULL || handler == NULL || handler->Looper() == NULL)
		return -1;
	BMessenger target(handler, handler->Looper());

	if (!_LockForDrag(window))
		return 0;
	BPoint point;
	uint32 buttons = 0;
	GetMouse(&point, &buttons, true);
	int32 start = ValueForPoint(point);
	int32 lower = lower_value;
	int32 higher = higher_value;
	window->Unlock();

	bool finished;
	if ((modifiers() & B_SHIFT_KEY) != 0 || (buttons & B_SECONDARY_MOUSE_BUTTON) != 0) {
		finished = _TrackRange(window, target, start, buttons);
	} else {
		// The nearer thumb; a tie goes to the higher one, a press left of both to the lower.
		bool lowerThumb =
			start < lower || std::llabs((int64)start - lower) < std::llabs((int64)start - higher);
		finished = _TrackThumb(window, target, start, buttons, lowerThumb);
	}

	// The drag no longer needs the window: a new press may start the next one, which waits
	// only for this thread to return.
	drag_running.store(false);
	if (finished && Message() != NULL)
		target.SendMessage(Message(), NULL, B_INFINITE_TIMEOUT);
	return 0;
}

bool RangeSlider::_TrackRange(BWindow* window, const BMessenger& target, int32 start,
	uint32 buttons)
{
	if (!_LockForDrag(window))
		return false;
	int64 lower0 = lower_value;
	int64 span = (int64)higher_value - lower_value;
	window->Unlock();

	int32 last = start;
	while (buttons != 0) {
		if (!_LockForDrag(window))
			return false;
		BPoint point;
		GetMouse(&point, &buttons, true);
		int32 value = ValueForPoint(point);
		if (value != last) {
			// Both thumbs move by the mouse's way, their distance kept, stopping at either end.
			int64 newLower = lower0 + ((int64)value - start);
			newLower = std::max(std::min(newLower, (int64)max_value - span), (int64)min_value);
			_Notify(target);
			lower_value = (int32)newLower;
			SetHigherValue((int32)(newLower + span));
			last = value;
		}
		window->Unlock();
		snooze(SnoozeAmount());
	}
	return true;
}

bool RangeSlider::_TrackThumb(BWindow* window, const BMessenger& target, int32 start,
	uint32 buttons, bool lowerThumb)
{
	int32* value = lowerThumb ? &lower_value : &higher_value;
	auto setValue = [this, lowerThumb](int32 newValue) {
		if (lowerThumb)
			SetLowerValue(newValue);
		else
			SetHigherValue(newValue);
	};

	// The first change is announced without the lock.
	if (!_LockForDrag(window))
		return false;
	bool moved = start != *value;
	window->Unlock();
	if (moved) {
		_Notify(target);
		if (!_LockForDrag(window))
			return false;
		setValue(start);
		window->Unlock();
	}

	while (buttons != 0) {
		if (!_LockForDrag(window))
			return false;
		BPoint point;
		GetMouse(&point, &buttons, true);
		int32 current = ValueForPoint(point);
		if (current != *value) {
			_Notify(target);
			setValue(current);
		}
		window->Unlock();
		snooze(SnoozeAmount());
	}
	return true;
}

void RangeSlider::DrawBar()
{
	BSlider::DrawBar();
	BView* view = OffscreenView();
	BRect bar = BarFrame();
	BRect inside(bar.left + 2, bar.top + 2, bar.right - 1, bar.bottom - 1);

	view->SetHighColor(BarColor());
	view->FillRect(inside, B_SOLID_HIGH);  // covers the base's fill

	rgb_color fill;
	if (FillColor(&fill)) {
		view->SetHighColor(fill);
		inside.left = std::max(inside.left, (float)LowerValueX());
		inside.right = std::min(inside.right, (float)HigherValueX());
		view->FillRect(inside, B_SOLID_HIGH);
	}
}

void RangeSlider::DrawThumb()
{
	// The higher thumb last, so that it lies on top where they overlap.
	_DrawThumbAt(LowerValueX(), lower_thumb_color);
	_DrawThumbAt(HigherValueX(), higher_thumb_color);
}

void RangeSlider::_DrawThumbAt(int32 tip, rgb_color color)
{
	BView* view = OffscreenView();
	float x = (float)tip;
	float bottom = BarFrame().bottom;

	view->SetHighColor(color);
	view->FillTriangle(BPoint(x - 3, bottom + 4), BPoint(x, bottom + 1), BPoint(x + 3, bottom + 4),
		B_SOLID_HIGH);
	view->SetHighColor(tint_color(color, B_DARKEN_2_TINT));
	view->StrokeTriangle(BPoint(x - 5, bottom + 5), BPoint(x, bottom), BPoint(x + 5, bottom + 5),
		B_SOLID_HIGH);
	view->SetHighColor(tint_color(color, B_LIGHTEN_2_TINT));
	view->StrokeLine(BPoint(x - 5, bottom + 5), BPoint(x, bottom), B_SOLID_HIGH);
}

/*
 * Draws a horizontal slider and converts between its value and a place along the bar. Draw paints
 * each frame into an offscreen bitmap, through DrawBar and DrawThumb, and then copies it to the
 * view. BarFrame is the shared geometry: _ThumbPosition maps the value onto it and ValueForPoint
 * maps a point back. SetValue keeps the value inside the limits.
 */
#include <Bitmap.h>
#include <Message.h>
#include <Slider.h>

#include <algorithm>
#include <cmath>

namespace {

// Half the width of a thumb: the bar is inset by it so that a thumb at either end stays
// inside the view.
const float kThumbHalfWidth = 6.0f;
// Space between the label's line and the bar.
const float kLabelGap = 4.0f;
const float kDefaultBarThickness = 6.0f;
const int32 kDefaultSnoozeAmount = 20000;  // microseconds

}  // namespace

BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message,
	int32 minValue, int32 maxValue, thumb_style thumbType, uint32 resizingMode, uint32 flags)
	: BControl(frame, name, label, message, resizingMode, flags),
	  fMinValue(minValue),
	  fMaxValue(maxValue),
	  fStyle(thumbType),
	  fBarThickness(kDefaultBarThickness),
	  fBarColor(tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_4_TINT)),
	  fFillColor(fBarColor),
	  fSnoozeAmount(kDefaultSnoozeAmount)
{
	SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	BControl::SetValue(minValue);
	_MakeOffscreen();
}

BSlider::~BSlider()
{
	delete fModificationMessage;
	delete fOffscreenBitmap;  // and its child, the offscreen view
}

void BSlider::_MakeOffscreen()
{
	delete fOffscreenBitmap;
	// At least one pixel, so that the bitmap always takes its view.
	BRect bounds = Bounds();
	bounds.right = std::max(bounds.right, 0.0f);
	bounds.bottom = std::max(bounds.bottom, 0.0f);
	fOffscreenBitmap = new BBitmap(bounds, B_RGB32, true);
	fOffscreenView = new BView(bounds, "offscreen_view", B_FOLLOW_NONE, B_WILL_DRAW);
	fOffscreenView->SetViewColor(ViewColor());
	fOffscreenBitmap->Lock();
	fOffscreenBitmap->AddChild(fOffscreenView);
	fOffscreenBitmap->Unlock();
}

void BSlider::Draw(BRect)
{
	BRect bounds = Bounds();
	BRect offscreen = fOffscreenBitmap->Bounds();
	// Compares with the same lower bound of 0 that _MakeOffscreen applies; otherwise a view of
	// negative size would get a new bitmap at each Draw.
	if (offscreen.right != std::max(bounds.right, 0.0f)
		|| offscreen.bottom != std::max(bounds.bottom, 0.0f))
		_MakeOffscreen();

	fOffscreenBitmap->Lock();
	// Each frame replaces the last one in full.
	fOffscreenView->ClearDrawingOperations();
	fOffscreenView->SetHighColor(ViewColor());
	fOffscreenView->FillRect(fOffscreenView->Bounds());
	DrawBar();
	DrawThumb();
	fOffscreenView->Sync();
	fOffscreenBitmap->Unlock();
	DrawBitmap(fOffscreenBitmap, bounds.LeftTop());
}

void BSlider::DrawBar()
{
	BView* view = OffscreenView();
	BRect bar = BarFrame();
	rgb_color panel = ViewColor();

	// A sunken bar: dark top and left edges, light bottom and right ones.
	view->SetHighColor(tint_color(panel, B_DARKEN_2_TINT));
	view->StrokeLine(bar.LeftBottom(), bar.LeftTop());
	view->StrokeLine(bar.LeftTop(), bar.RightTop());
	view->SetHighColor(tint_color(panel, B_LIGHTEN_2_TINT));
	view->StrokeLine(bar.RightTop(), bar.RightBottom());
	view->StrokeLine(bar.RightBottom(), bar.LeftBottom());

	BRect inside = bar.InsetByCopy(1, 1);
	view->SetHighColor(fBarColor);
	view->FillRect(inside);
	if (fUseFillColor) {
		// The fill stops at the thumb, or at the bar's inner edge if that comes first.
		inside.right = std::min(inside.right, _ThumbPosition());
		view->SetHighColor(fFillColor);
		view->FillRect(inside);
	}
}

void BSlider::DrawThumb()
{
	BView* view = OffscreenView();
	BRect bar = BarFrame();
	float x = _ThumbPosition();
	rgb_color panel = ViewColor();
	if (fStyle == B_TRIANGLE_THUMB) {
		// The tip touches the bar's bottom edge and the base lies 5 below it, from x - 5 to x + 5.
		BPoint left(x - kThumbHalfWidth + 1, bar.bottom + kThumbHalfWidth - 1);
		BPoint tip(x, bar.bottom);
		BPoint right(x + kThumbHalfWidth - 1, bar.bottom + kThumbHalfWidth - 1);
		view->SetHighColor(panel);
		view->FillTriangle(left, tip, right);
		view->SetHighColor(tint_color(panel, B_DARKEN_2_TINT));
		view->StrokeTriangle(left, tip, right);
	} else {
		BRect block(x - kThumbHalfWidth + 1, bar.top - 2, x + kThumbHalfWidth - 1, bar.bottom + 2);
		view->SetHighColor(panel);
		view->FillRect(block);
		view->SetHighColor(tint_color(panel, B_DARKEN_2_TINT));
		view->StrokeRect(block);
	}
}

float BSlider::_ThumbPosition() const
{
	BRect bar = BarFrame();
	if (fMaxValue <= fMinValue)
		return bar.left;
	// Doubles keep the difference of two int32 limits from overflowing. Value 50 in 0 to 200 is a
	// share of 0.25, so on a bar from 6 to 194 the thumb stands at 53.
	double share = ((double)Value() - fMinValue) / ((double)fMaxValue - fMinValue);
	return (float)(bar.left + share * (bar.right - bar.left));
}

void BSlider::SetValue(int32 value)
{
	// The minimum is applied last, so it wins if the limits are reversed.
	BControl::SetValue(std::max(fMinValue, std::min(value, fMaxValue)));
}

void BSlider::SetLimits(int32 minimum, int32 maximum)
{
	fMinValue = minimum;
	fMaxValue = maximum;
	// Must follow the storing of both limits: it brings the current value into the new range.
	SetValue(Value());
	Invalidate();
}

void BSlider::GetLimits(int32* minimum, int32* maximum) const
{
	if (minimum != NULL)
		*minimum = fMinValue;
	if (maximum != NULL)
		*maximum = fMaxValue;
}

BRect BSlider::BarFrame() const
{
	BRect bounds = Bounds();
	// A label takes one line above the bar; an empty one takes none, which puts the bar at 4 to 9
	// with the default thickness of 6, as both edges count.
	float top = (Label()[0] != '\0' ? LineHeight() : 0.0f) + kLabelGap;
	return BRect(bounds.left + kThumbHalfWidth, top, bounds.right - kThumbHalfWidth,
		top + fBarThickness - 1);
}

void BSlider::UseFillColor(bool use, const rgb_color* color)
{
	fUseFillColor = use;
	if (color != NULL)
		fFillColor = *color;
	Invalidate();
}

bool BSlider::FillColor(rgb_color* color) const
{
	// The colour is written only while the fill is in use; otherwise the caller's variable stays
	// as it was.
	if (fUseFillColor && color != NULL)
		*color = fFillColor;
	return fUseFillColor;
}

int32 BSlider::ValueForPoint(BPoint point) const
{
	BRect bar = BarFrame();
	double extent = (double)bar.right - bar.left;
	if (extent <= 0 || fMaxValue <= fMinValue)
		return fMinValue;
	// Bar from 6 to 106, limits 0 to 10: x = 52 gives a share of 0.46, and 4.6 + 0.5 rounds down
	// to 5.
	double share = (point.x - bar.left) / extent;
	// Rounded to the nearest value; the limits are kept in double, where int32 is exact.
	double value = fMinValue + std::floor(share * ((double)fMaxValue - fMinValue) + 0.5);
	// Points beyond the bar's ends give the nearer limit, and the cast stays within int32.
	return (int32)std::clamp(value, (double)fMinValue, (double)fMaxValue);
}

void BSlider::SetModificationMessage(BMessage* message)
{
	// The slider owns the message; setting the same one again must not delete it.
	if (message != fModificationMessage) {
		delete fModificationMessage;
		fModificationMessage = message;
	}
}

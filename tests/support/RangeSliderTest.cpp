// The range slider's values, thumb positions and drawing, set from the test thread.
#include "ControlTestWindow.h"

#include <InterfaceDefs.h>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using platform::DrawingKind;
using platform::DrawingOperation;

namespace {

// The number of times the slider has shown itself (drawn its offscreen bitmap).
size_t frames_shown(const RangeSlider& slider)
{
	size_t count = 0;
	for (const DrawingOperation& operation : slider.DrawingOperations())
		count += operation.kind == DrawingKind::DrawBitmap;
	return count;
}

}  // namespace

TEST(RangeSliderTest, StartsAtTheLimitsWithItsThumbColours)
{
	RangeSlider slider(BRect(0, 0, 120, 40), "range", "Range", new BMessage('Done'), 0, 100);
	EXPECT_EQ(slider.LowerValue(), 0);
	EXPECT_EQ(slider.HigherValue(), 100);
	EXPECT_EQ(slider.LowerThumbColor(), (rgb_color{200, 100, 100, 255}));
	EXPECT_EQ(slider.HigherThumbColor(), (rgb_color{100, 100, 200, 255}));
	EXPECT_EQ(slider.Style(), B_TRIANGLE_THUMB);
	EXPECT_EQ(slider.Flags(), (uint32)(B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS));
	int32 min = -1, max = -1;
	slider.GetLimits(&min, &max);
	EXPECT_EQ(min, 0);
	EXPECT_EQ(max, 100);

	// The control's single value is not used.
	slider.SetValue(42);
	EXPECT_EQ(slider.Value(), 0);
	slider.SetLowerValue(30);
	EXPECT_EQ(slider.Value(), 0);

	slider.SetLowerThumbColor(rgb_color{1, 2, 3, 4});
	slider.SetHigherThumbColor(rgb_color{5, 6, 7, 8});
	EXPECT_EQ(slider.LowerThumbColor(), (rgb_color{1, 2, 3, 4}));
	EXPECT_EQ(slider.HigherThumbColor(), (rgb_color{5, 6, 7, 8}));
	EXPECT_EQ(slider.CountInvalidations(), 2);
}

TEST(RangeSliderTest, SettersClampToTheRangeAndTheOtherThumb)
{
	struct Case {
		bool lower;  // which setter
		int32 value;
		int32 expectedLower;
		int32 expectedHigher;
	};
	const Case cases[] = {
		{true, 150, 60, 60},    // cut to the higher thumb
		{false, -5, 20, 20},    // raised to the lower thumb
		{true, -7, 0, 60},      // raised to min
		{false, 500, 20, 100},  // cut to max
		{true, 35, 35, 60},
		{false, INT32_MIN, 20, 20},
	};
	for (const Case& c : cases) {
		RangeSlider slider(BRect(0, 0, 120, 40), "range", "Range", NULL, 0, 100);
		slider.SetLowerValue(20);
		slider.SetHigherValue(60);
		if (c.lower)
			slider.SetLowerValue(c.value);
		else
			slider.SetHigherValue(c.value);
		EXPECT_EQ(slider.LowerValue(), c.expectedLower) << c.value;
		EXPECT_EQ(slider.HigherValue(), c.expectedHigher) << c.value;
	}
}

TEST(RangeSliderTest, AChangeDrawsAtOnceInAWindowAndOnlyStoresOffOne)
{
	// Off a window: stored, nothing drawn, nothing invalidated.
	RangeSlider loose(BRect(0, 0, 120, 40), "range", "Range", NULL, 0, 100);
	loose.SetLowerValue(10);
	loose.SetHigherValue(90);
	EXPECT_EQ(loose.LowerValue(), 10);
	EXPECT_EQ(loose.HigherValue(), 90);
	EXPECT_EQ(frames_shown(loose), 0u);
	EXPECT_EQ(loose.CountInvalidations(), 0);

	test::ControlTestWindow running;
	RangeSlider* slider = running.slider;
	running.window->Lock();
	slider->SetLowerValue(20);
	EXPECT_EQ(frames_shown(*slider), 1u);
	slider->SetHigherValue(70);
	EXPECT_EQ(frames_shown(*slider), 2u);
	// The same value again, or one that clamps to it, draws nothing.
	slider->SetLowerValue(20);
	slider->SetHigherValue(70);
	slider->SetLowerValue(-10);
	slider->SetLowerValue(0);
	EXPECT_EQ(frames_shown(*slider), 3u);
	slider->SetLowerValue(-10);
	slider->SetHigherValue(300);
	slider->SetHigherValue(100);
	EXPECT_EQ(frames_shown(*slider), 4u);
	running.window->Unlock();
	// Setting values from code sends nothing.
	EXPECT_TRUE(running.recorder->Flush().empty());
}

namespace {

// A range slider whose bar is `width` wide (right - left), left edge at 6.
struct SizedSlider {
	SizedSlider(int32 min, int32 max, float width)
		: slider(BRect(0, 0, 50, 40), "range", NULL, NULL, min, max)
	{
		slider.ResizeBy(width - slider.BarFrame().Width(), 0);
	}
	RangeSlider slider;
};

}  // namespace

TEST(RangeSliderTest, ThumbsStepAWholeNumberOfPixelsPerUnit)
{
	struct Case {
		int32 min;
		int32 max;
		float width;
		int32 value;
		int32 offset;  // expected x minus the bar's left edge
	};
	const Case cases[] = {
		{0, 255, 100, 200, 0},  // range wider than the bar: step 0
		{0, 50, 100, 10, 20},   // step 2
		{10, 60, 100, 10, 0},   // counted from min
		{10, 60, 100, 60, 100},
		{0, 30, 100, 30, 90},    // step 3, truncated from 3.33
		{0, 50, 99.5f, 10, 20},  // the width is rounded up: 100 / 50 = 2
		{7, 7, 100, 7, 0},       // no range at all: both thumbs at the left edge
		{INT32_MIN, INT32_MAX, 100, INT32_MAX, 0},
	};
	for (const Case& c : cases) {
		SizedSlider sized(c.min, c.max, c.width);
		RangeSlider& slider = sized.slider;
		slider.SetLowerValue(c.value);
		slider.SetHigherValue(c.value);
		int32 left = (int32)slider.BarFrame().left;
		EXPECT_EQ(slider.LowerValueX() - left, c.offset) << c.min << ".." << c.max;
		EXPECT_EQ(slider.HigherValueX() - left, c.offset) << c.min << ".." << c.max;
	}
	SizedSlider empty(7, 7, 100);
	empty.slider.Draw(empty.slider.Bounds());  // no division by zero while drawing either
}

TEST(RangeSliderTest, DrawsTheBarTheFilledStretchAndBothThumbs)
{
	test::ControlTestWindow running;
	RangeSlider* slider = running.slider;
	const rgb_color fill = {10, 200, 10, 255};
	running.window->Lock();
	slider->SetLowerThumbColor(rgb_color{200, 100, 100, 255});
	slider->UseFillColor(true, &fill);
	slider->SetLowerValue(20);
	slider->SetHigherValue(60);
	std::vector<DrawingOperation> frame = slider->OffscreenView()->DrawingOperations();
	BRect bar = slider->BarFrame();
	int32 lowerX = slider->LowerValueX();
	int32 higherX = slider->HigherValueX();
	rgb_color barColor = slider->BarColor();
	running.window->Unlock();
	EXPECT_EQ(lowerX, (int32)bar.left + 20);
	EXPECT_EQ(higherX, (int32)bar.left + 60);

	// The last fills are the bar and the stretch between the thumbs, then come the thumbs.
	std::vector<DrawingOperation> fills;
	size_t lastFill = 0;
	for (size_t i = 0; i < frame.size(); i++) {
		if (frame[i].kind == DrawingKind::FillRect) {
			fills.push_back(frame[i]);
			lastFill = i;
		}
	}
	ASSERT_GE(fills.size(), 2u);
	const DrawingOperation& barFill = fills[fills.size() - 2];
	const DrawingOperation& stretch = fills.back();
	EXPECT_EQ(barFill.rect, BRect(bar.left + 2, bar.top + 2, bar.right - 1, bar.bottom - 1));
	EXPECT_EQ(barFill.highColor, barColor);
	EXPECT_EQ(stretch.rect, BRect(lowerX, bar.top + 2, higherX, bar.bottom - 1));
	EXPECT_EQ(stretch.highColor, fill);

	// Each thumb: a filled triangle, a dark outline, a light left edge; the higher one last.
	const float b = bar.bottom;
	struct Thumb {
		int32 x;
		rgb_color color;
	};
	const Thumb thumbs[] = {{lowerX, {200, 100, 100, 255}}, {higherX, {100, 100, 200, 255}}};
	ASSERT_EQ(frame.size(), lastFill + 1 + 6 + 1);  // the thumbs, then the offscreen sync
	for (int t = 0; t < 2; t++) {
		const DrawingOperation* ops = &frame[lastFill + 1 + 3 * t];
		float x = (float)thumbs[t].x;
		EXPECT_EQ(ops[0].kind, DrawingKind::FillTriangle);
		EXPECT_EQ(ops[0].highColor, thumbs[t].color);
		EXPECT_EQ(ops[0].points[0], BPoint(x - 3, b + 4));
		EXPECT_EQ(ops[0].points[1], BPoint(x, b + 1));
		EXPECT_EQ(ops[0].points[2], BPoint(x + 3, b + 4));
		EXPECT_EQ(ops[1].kind, DrawingKind::StrokeTriangle);
		EXPECT_EQ(ops[1].highColor, tint_color(thumbs[t].color, B_DARKEN_2_TINT));
		EXPECT_EQ(ops[1].points[0], BPoint(x - 5, b + 5));
		EXPECT_EQ(ops[1].points[1], BPoint(x, b));
		EXPECT_EQ(ops[1].points[2], BPoint(x + 5, b + 5));
		EXPECT_EQ(ops[2].kind, DrawingKind::StrokeLine);
		EXPECT_EQ(ops[2].highColor, tint_color(thumbs[t].color, B_LIGHTEN_2_TINT));
		EXPECT_EQ(ops[2].points[0], BPoint(x - 5, b + 5));
		EXPECT_EQ(ops[2].points[1], BPoint(x, b));
	}

	// Without a fill colour the bar fill is the last fill.
	running.window->Lock();
	slider->UseFillColor(false);
	slider->SetLowerValue(25);
	frame = slider->OffscreenView()->DrawingOperations();
	running.window->Unlock();
	const DrawingOperation* lastRect = nullptr;
	for (const DrawingOperation& operation : frame) {
		if (operation.kind == DrawingKind::FillRect)
			lastRect = &operation;
	}
	ASSERT_NE(lastRect, nullptr);
	EXPECT_EQ(lastRect->highColor, barColor);
}

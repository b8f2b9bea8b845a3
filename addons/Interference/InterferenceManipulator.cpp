#include "InterferenceManipulator.h"

#include "InterferenceManipulatorView.h"
#include "InterferencePattern.h"

#include <AddOnExports.h>
#include <InterfaceDefs.h>
#include <StopWatch.h>
#include <Window.h>

#include <utility>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Interference…";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Makes an interference-pattern on the active layer.";
int32 add_on_type = GENERATOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new InterferenceManipulator(bitmap);
}

namespace {

// Layers of fewer pixels are previewed even when the host asks for rough quality.
const double kAlwaysPreviewArea = 200000.0;
// The default centres lie this far above and below the layer's middle, in pixels.
const float kCenterOffset = 50.0f;

// Takes `view` out of its parent, under its window's lock when it is in one.
void remove_from_parent(BView* view)
{
	BWindow* window = view->Window();
	if (window != NULL && window->Lock()) {
		view->RemoveSelf();
		window->Unlock();
	} else {
		view->RemoveSelf();
	}
}

}  // namespace

InterferenceManipulator::InterferenceManipulator(BBitmap* bitmap)
	: InteractiveManipulator(bitmap),
	  always_preview(false)
{
	// The bitmap is the preview bitmap already: this places the centres about its middle.
	SetPreviewBitmap(bitmap);
}

InterferenceManipulator::~InterferenceManipulator()
{
	for (const std::unique_ptr<InterferenceManipulatorView>& view : earlier_views)
		remove_from_parent(view.get());
	if (config_view != NULL)
		remove_from_parent(config_view.get());
}

const char* InterferenceManipulator::ReturnName()
{
	return "Interference";
}

const char* InterferenceManipulator::ReturnHelpString()
{
	return "Click on the image to move the wave centers and adjust wave-lengths. ";
}

void InterferenceManipulator::MouseDown(BPoint point, uint32 buttons, BView*, bool first_click)
{
	if (first_click)
		previous_settings = settings;
	if ((buttons & B_PRIMARY_MOUSE_BUTTON) != 0)
		settings.center_1 = point;
	else
		settings.center_2 = point;
	if (config_view != NULL)
		config_view->ChangeSettings(&settings);
}

int32 InterferenceManipulator::PreviewBitmap(Selection* selection, bool full_quality,
	BRegion* updated_region)
{
	if (preview.preview_bitmap == NULL)
		return 0;
	// The preview paints from this copy: a change arriving meanwhile applies to the next one.
	previous_settings = settings;
	if (!full_quality && !always_preview)
		return -1;
	MakeInterference(preview.preview_bitmap, &previous_settings, selection);
	if (updated_region != NULL) {
		updated_region->Set(
			selection != NULL ? selection->GetBoundingRect() : preview.preview_bitmap->Bounds());
	}
	return 1;
}

BBitmap* InterferenceManipulator::ManipulateBitmap(ManipulatorSettings* s, BBitmap* bitmap,
	Selection* selection, BStatusBar*)
{
	InterferenceManipulatorSettings* given = dynamic_cast<InterferenceManipulatorSettings*>(s);
	if (given == NULL || bitmap == NULL || !is_32_bit(bitmap))
		return NULL;
	MakeInterference(bitmap, given, selection);
	return bitmap;
}

void InterferenceManipulator::SetPreviewBitmap(BBitmap* bitmap)
{
	InteractiveManipulator::SetPreviewBitmap(bitmap);
	// Every call, also for the same bitmap again, checks its size and the centres.
	if (preview.preview_bitmap == NULL)
		return;
	BRect bounds = preview.preview_bitmap->Bounds();
	double area =
		((double)bounds.right - bounds.left + 1) * ((double)bounds.bottom - bounds.top + 1);
	if (area < kAlwaysPreviewArea)
		always_preview = true;
	if (settings.center_1 == BPoint(0, 0) && settings.center_2 == BPoint(0, 0)) {
		float w = bounds.right - bounds.left;
		float h = bounds.bottom - bounds.top;
		settings.center_1 = BPoint(w * 0.5f, h * 0.5f - kCenterOffset);
		settings.center_2 = BPoint(w * 0.5f, h * 0.5f + kCenterOffset);
	}
}

void InterferenceManipulator::ChangeSettings(ManipulatorSettings* s)
{
	if (dynamic_cast<InterferenceManipulatorSettings*>(s) == NULL)
		return;
	previous_settings = settings;
	InteractiveManipulator::ChangeSettings(s);
}

BView* InterferenceManipulator::MakeConfigurationView(const BMessenger& target)
{
	if (config_view != NULL)
		earlier_views.push_back(std::move(config_view));
	config_view.reset(new InterferenceManipulatorView(BRect(0, 0, 0, 0), this, target));
	config_view->ChangeSettings(&settings);
	return config_view.get();
}

void InterferenceManipulator::MakeInterference(BBitmap* bitmap,
	InterferenceManipulatorSettings* settings, Selection* selection)
{
	BStopWatch watch("Making an interference");
	if (bitmap == NULL || settings == NULL || !is_32_bit(bitmap))
		return;
	BRect bounds = bitmap->Bounds();
	// Without a selection the whole bitmap is painted.
	BRect rect = selection != NULL
		? selection->GetBoundingRect()
		: BRect(0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top);
	PatternArea area;
	if (!pattern_area(rect, bounds.IntegerWidth() + 1, bounds.IntegerHeight() + 1, &area))
		return;
	PatternPlane plane = {static_cast<uint32*>(bitmap->Bits()), bitmap->BytesPerRow() / 4};
	paint_interference(plane, area, selection, *settings);
}

#include "InksplitterManipulator.h"

#include "InksplitterManipulatorView.h"
#include "PlateSeparation.h"

#include <AddOnExports.h>

#include <algorithm>
#include <cstring>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Inksplitter…";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Starts adjusting the image saturation.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new InksplitterManipulator(bitmap);
}

namespace {

bool is_32_bit(const BBitmap* bitmap)
{
	return bitmap->IsValid() && bytes_per_pixel(bitmap->ColorSpace()) == 4;
}

}  // namespace

InksplitterManipulator::InksplitterManipulator(BBitmap* bitmap)
	: preview_bitmap(NULL),
	  preview_copy(NULL),
	  config_view(NULL),
	  source_bitmap(NULL),
	  target_bitmap(NULL),
	  preview_drawn(false)
{
	SetPreviewBitmap(bitmap);
}

InksplitterManipulator::~InksplitterManipulator()
{
	delete preview_copy;
	delete config_view;
}

ManipulatorSettings* InksplitterManipulator::ReturnSettings()
{
	return new InksplitterManipulatorSettings(settings);
}

const char* InksplitterManipulator::ReturnName()
{
	return "Inksplitter";
}

const char* InksplitterManipulator::ReturnHelpString()
{
	return "Use the slider to set the image saturation.";
}

void InksplitterManipulator::MouseDown(BPoint, uint32, BView*, bool) {}

int32 InksplitterManipulator::PreviewBitmap(Selection*, bool, BRegion* updated_region)
{
	if (preview_bitmap == NULL)
		return 0;
	if (updated_region != NULL)
		updated_region->Set(preview_bitmap->Bounds());
	source_bitmap = preview_copy;
	target_bitmap = preview_bitmap;
	// Read once: a change arriving during the pass applies to the next preview.
	InksplitterManipulatorSettings used = settings;
	separate_colors(used);
	previous_settings = used;
	preview_drawn = true;
	return 1;
}

BBitmap* InksplitterManipulator::ManipulateBitmap(ManipulatorSettings* s, BBitmap* bitmap,
	Selection*, BStatusBar*)
{
	InksplitterManipulatorSettings* given = dynamic_cast<InksplitterManipulatorSettings*>(s);
	if (given == NULL || bitmap == NULL || !is_32_bit(bitmap))
		return NULL;
	if (bitmap == preview_bitmap) {
		if (preview_drawn && given->plate == previous_settings.plate)
			return bitmap;
		source_bitmap = preview_copy;
		target_bitmap = bitmap;
	} else {
		source_bitmap = bitmap;
		target_bitmap = new BBitmap(bitmap->Bounds(), B_RGB32, false, false);
	}
	settings.plate = given->plate;
	separate_colors(settings);
	if (target_bitmap == preview_bitmap) {
		previous_settings = settings;
		preview_drawn = true;
	}
	return target_bitmap;
}

void InksplitterManipulator::Reset(Selection*)
{
	if (preview_copy == NULL)
		return;
	std::memcpy(preview_bitmap->Bits(), preview_copy->Bits(), preview_bitmap->BitsLength());
	preview_drawn = false;
}

void InksplitterManipulator::SetPreviewBitmap(BBitmap* bitmap)
{
	if (bitmap == preview_bitmap)
		return;
	delete preview_copy;
	preview_drawn = false;
	if (bitmap != NULL) {
		preview_bitmap = bitmap;
		preview_copy = DuplicateBitmap(bitmap, 0, false);
	} else {
		preview_bitmap = NULL;
		preview_copy = NULL;
	}
}

void InksplitterManipulator::ChangeSettings(ManipulatorSettings* s)
{
	if (InksplitterManipulatorSettings* given = dynamic_cast<InksplitterManipulatorSettings*>(s))
		settings.plate = given->plate;
}

BView* InksplitterManipulator::MakeConfigurationView(const BMessenger& target)
{
	if (config_view == NULL) {
		config_view = new InksplitterManipulatorView(this, target);
		config_view->ChangeSettings(&settings);
	}
	return config_view;
}

void InksplitterManipulator::separate_colors(const InksplitterManipulatorSettings& used)
{
	// The pass needs two 32-bit bitmaps; it covers the words that both hold.
	if (source_bitmap == NULL || target_bitmap == NULL || !is_32_bit(source_bitmap)
		|| !is_32_bit(target_bitmap))
		return;
	size_t count
		= (size_t)std::min(source_bitmap->BitsLength(), target_bitmap->BitsLength()) / 4;
	separate_plate(static_cast<const uint32*>(source_bitmap->Bits()),
		static_cast<uint32*>(target_bitmap->Bits()), count, used.plate);
}

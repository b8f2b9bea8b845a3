#include "DedotterManipulator.h"

#include "AntiDither.h"
#include "DedotterManipulatorView.h"

#include <AddOnExports.h>

#include <cstring>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Dedotter…";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Starts adjusting the image saturation.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new DedotterManipulator(bitmap);
}

namespace {

bool is_32_bit(const BBitmap* bitmap)
{
	return bitmap->IsValid() && bytes_per_pixel(bitmap->ColorSpace()) == 4;
}

}  // namespace

DedotterManipulator::DedotterManipulator(BBitmap* bitmap)
	: preview_bitmap(NULL),
	  preview_copy(NULL),
	  config_view(NULL),
	  source_bitmap(NULL),
	  target_bitmap(NULL),
	  preview_drawn(false)
{
	SetPreviewBitmap(bitmap);
}

DedotterManipulator::~DedotterManipulator()
{
	delete preview_copy;
	delete config_view;
}

ManipulatorSettings* DedotterManipulator::ReturnSettings()
{
	return new DedotterManipulatorSettings(settings);
}

const char* DedotterManipulator::ReturnName()
{
	return "Dedotter";
}

const char* DedotterManipulator::ReturnHelpString()
{
	return "Use the slider to set the image saturation.";
}

void DedotterManipulator::MouseDown(BPoint, uint32, BView*, bool) {}

int32 DedotterManipulator::PreviewBitmap(Selection*, bool, BRegion* updated_region)
{
	if (preview_bitmap == NULL)
		return 0;
	// Read once: a change arriving during the pass applies to the next preview.
	DedotterManipulatorSettings used = settings;
	if (updated_region != NULL)
		updated_region->Set(preview_bitmap->Bounds());
	source_bitmap = preview_copy;
	target_bitmap = preview_bitmap;
	anti_dither(used);
	previous_settings = used;
	preview_drawn = true;
	return 1;
}

BBitmap* DedotterManipulator::ManipulateBitmap(ManipulatorSettings* s, BBitmap* bitmap,
	Selection*, BStatusBar*)
{
	DedotterManipulatorSettings* given = dynamic_cast<DedotterManipulatorSettings*>(s);
	if (given == NULL || bitmap == NULL || !is_32_bit(bitmap))
		return NULL;
	if (bitmap == preview_bitmap) {
		if (preview_drawn && *given == previous_settings)
			return bitmap;
		source_bitmap = preview_copy;
		target_bitmap = bitmap;
	} else {
		source_bitmap = bitmap;
		target_bitmap = new BBitmap(bitmap->Bounds(), B_RGB32, false, false);
	}
	settings = *given;
	anti_dither(settings);
	if (target_bitmap == preview_bitmap) {
		previous_settings = settings;
		preview_drawn = true;
	}
	return target_bitmap;
}

void DedotterManipulator::Reset(Selection*)
{
	if (preview_copy == NULL)
		return;
	std::memcpy(preview_bitmap->Bits(), preview_copy->Bits(), preview_bitmap->BitsLength());
	preview_drawn = false;
}

void DedotterManipulator::SetPreviewBitmap(BBitmap* bitmap)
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

void DedotterManipulator::ChangeSettings(ManipulatorSettings* s)
{
	if (DedotterManipulatorSettings* given = dynamic_cast<DedotterManipulatorSettings*>(s))
		settings = *given;
}

BView* DedotterManipulator::MakeConfigurationView(const BMessenger& target)
{
	if (config_view == NULL) {
		config_view = new DedotterManipulatorView(this, target);
		config_view->ChangeSettings(&settings);
	}
	return config_view;
}

void DedotterManipulator::anti_dither(const DedotterManipulatorSettings& used)
{
	// The pass needs two 32-bit bitmaps of one size; anything else is left as it is.
	if (source_bitmap == NULL || target_bitmap == NULL || !is_32_bit(source_bitmap)
		|| !is_32_bit(target_bitmap) || source_bitmap->Bounds() != target_bitmap->Bounds())
		return;
	BRect bounds = source_bitmap->Bounds();
	int32 max_x = bounds.IntegerWidth();
	int32 max_y = bounds.IntegerHeight();
	ConstPixelPlane source = {static_cast<const uint32*>(source_bitmap->Bits()),
		source_bitmap->BytesPerRow() / 4};
	PixelPlane target = {static_cast<uint32*>(target_bitmap->Bits()),
		target_bitmap->BytesPerRow() / 4};
	if (used.reduce_resolution)
		anti_dither_tiles(source, target, max_x, max_y, used.block_size);
	else
		anti_dither_sliding(source, target, max_x, max_y, used.block_size);
}

#include "DedotterManipulator.h"

#include "AntiDither.h"
#include "DedotterManipulatorView.h"

#include <AddOnExports.h>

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

DedotterManipulator::DedotterManipulator(BBitmap* bitmap)
	: drawn(previous_settings),
	  source_bitmap(NULL),
	  target_bitmap(NULL)
{
	SetPreviewBitmap(bitmap);
}

DedotterManipulator::~DedotterManipulator() {}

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
	if (preview.preview_bitmap == NULL)
		return 0;
	// Read once: a change arriving during the pass applies to the next preview.
	DedotterManipulatorSettings used = settings;
	if (updated_region != NULL)
		updated_region->Set(preview.preview_bitmap->Bounds());
	source_bitmap = preview.preview_copy;
	target_bitmap = preview.preview_bitmap;
	anti_dither(used);
	drawn.Drew(used);
	return 1;
}

BBitmap* DedotterManipulator::ManipulateBitmap(ManipulatorSettings* s, BBitmap* bitmap, Selection*,
	BStatusBar*)
{
	DedotterManipulatorSettings* given = dynamic_cast<DedotterManipulatorSettings*>(s);
	if (given == NULL || bitmap == NULL || !is_32_bit(bitmap))
		return NULL;
	if (bitmap == preview.preview_bitmap && drawn.Shows(*given))
		return bitmap;
	PassBitmaps pass = choose_pass_bitmaps(preview, bitmap);
	source_bitmap = pass.source;
	target_bitmap = pass.target;
	settings = *given;
	anti_dither(settings);
	if (target_bitmap == preview.preview_bitmap)
		drawn.Drew(settings);
	return target_bitmap;
}

void DedotterManipulator::Reset(Selection*)
{
	preview.Restore();
	drawn.Forget();
}

void DedotterManipulator::SetPreviewBitmap(BBitmap* bitmap)
{
	if (bitmap != preview.preview_bitmap)
		drawn.Forget();
	preview.Set(*this, bitmap);
}

void DedotterManipulator::ChangeSettings(ManipulatorSettings* s)
{
	if (DedotterManipulatorSettings* given = dynamic_cast<DedotterManipulatorSettings*>(s))
		settings = *given;
}

BView* DedotterManipulator::MakeConfigurationView(const BMessenger& target)
{
	return configuration_view_once(config_view, this, target, &settings);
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

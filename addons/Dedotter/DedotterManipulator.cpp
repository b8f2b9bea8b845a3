/*
 * Joins the averaging passes to the add-on host. The exported function creates a manipulator for a
 * bitmap, and draw hands two bitmaps to anti_dither through members. That in turn describes them
 * as pixel planes and picks the pass.
 */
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
	: CopyDrawingManipulator(bitmap),
	  source_bitmap(NULL),
	  target_bitmap(NULL)
{
}

DedotterManipulator::~DedotterManipulator() {}

const char* DedotterManipulator::ReturnName()
{
	return "Dedotter";
}

const char* DedotterManipulator::ReturnHelpString()
{
	return "Use the slider to set the image saturation.";
}

void DedotterManipulator::draw(BBitmap* source, BBitmap* target,
	const DedotterManipulatorSettings& used)
{
	// Both members must be set before anti_dither, which takes its bitmaps from them alone.
	source_bitmap = source;
	target_bitmap = target;
	anti_dither(used);
}

void DedotterManipulator::anti_dither(const DedotterManipulatorSettings& used)
{
	// The pass reads and writes bitmaps of one size; anything else is left as it is.
	if (source_bitmap->Bounds() != target_bitmap->Bounds())
		return;
	BRect bounds = source_bitmap->Bounds();
	// A BRect spans one less than its pixel count: 640 columns give max_x 639, the last valid
	// index.
	int32 max_x = bounds.IntegerWidth();
	int32 max_y = bounds.IntegerHeight();
	// Rows can be padded, so the stride comes from BytesPerRow, at four bytes a pixel.
	ConstPixelPlane source = {static_cast<const uint32*>(source_bitmap->Bits()),
		source_bitmap->BytesPerRow() / 4};
	PixelPlane target = {static_cast<uint32*>(target_bitmap->Bits()),
		target_bitmap->BytesPerRow() / 4};
	// With block size 4, pixel (5, 0) averages columns 4 to 7 as a tile, but 5 to 8 when sliding.
	if (used.reduce_resolution)
		anti_dither_tiles(source, target, max_x, max_y, used.block_size);
	else
		anti_dither_sliding(source, target, max_x, max_y, used.block_size);
}

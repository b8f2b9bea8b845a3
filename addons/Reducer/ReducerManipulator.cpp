#include "ReducerManipulator.h"

#include "ReducerManipulatorView.h"
#include "color_mapper.h"
#include "palette_generator.h"

#include <AddOnExports.h>
#include <Looper.h>
#include <Screen.h>
#include <Window.h>

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Reducer…";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Starts adjusting the image brightness.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new ReducerManipulator(bitmap);
}

namespace {

const int32 kNoDithering = 0;
const int32 kNCandidate = 3;
const int32 kPreserveSolids = 4;
const int32 kCandidateCount = 2;

const int32 kFittedPalette = 1;
// The screen's colour map has this many entries, and an index map holds one byte.
const int32 kMaxPaletteSize = 256;

int32 usable_palette_size(int32 size)
{
	return std::min(std::max(size, (int32)1), kMaxPaletteSize);
}

}  // namespace

ReducerManipulator::ReducerManipulator(BBitmap* bitmap) : CopyDrawingManipulator(bitmap)
{
	// Different from settings, so that the first preview draws.
	previous_settings.dither_mode = settings.dither_mode + 1;
}

ReducerManipulator::~ReducerManipulator() {}

const char* ReducerManipulator::ReturnName()
{
	return "Reducer";
}

const char* ReducerManipulator::ReturnHelpString()
{
	return "Change the parameters of color reduction.";
}

void ReducerManipulator::preview_starts()
{
	notify_view(kReductionStarts);
}

void ReducerManipulator::preview_ends()
{
	notify_view(kReductionEnds);
}

void ReducerManipulator::notify_view(uint32 what)
{
	if (config_view == NULL)
		return;
	if (BWindow* window = config_view->Window())
		window->PostMessage(what, config_view.get());
}

void ReducerManipulator::draw(BBitmap* source, BBitmap* target,
	const ReducerManipulatorSettings& used)
{
	if (source->Bounds() != target->Bounds())
		return;
	// A record from any caller may hold any size: the screen map has 256 entries, an index
	// map byte holds 0 .. 255, and the search needs at least one entry.
	int32 size = usable_palette_size(used.palette_size);
	BScreen screen(B_MAIN_SCREEN_ID);
	if (used.palette_mode == kFittedPalette) {
		std::unique_ptr<rgb_color[]> palette(gla_palette(source, size));
		do_dither(source, target, palette.get(), size, used.dither_mode);
	} else {
		// Every other mode takes the screen's palette, which belongs to the system.
		do_dither(source, target, screen.ColorMap()->color_list, size, used.dither_mode);
	}
}

void ReducerManipulator::do_dither(BBitmap* source, BBitmap* target, const rgb_color* palette,
	int palette_size, int32 dither_mode)
{
	BBitmap* indices;
	switch (dither_mode) {
		case kNoDithering:
			indices = nearest_color_mapper(source, palette, palette_size);
			break;
		case kNCandidate:
			indices = n_candidate_color_mapper(source, palette, palette_size, kCandidateCount);
			break;
		case kPreserveSolids:
			indices = preserve_solids_fs_color_mapper(source, palette, palette_size);
			break;
		default:
			indices = floyd_steinberg_edd_color_mapper(source, palette, palette_size);
			break;
	}
	std::unique_ptr<BBitmap> indexMap(indices);

	BRect bounds = target->Bounds();
	// The ceilings in double precision, truncated.
	int32 lastColumn = (int32)std::ceil((double)bounds.right - (double)bounds.left);
	int32 lastRow = (int32)std::ceil((double)bounds.bottom - (double)bounds.top);
	const uint8* indexBits = static_cast<const uint8*>(indexMap->Bits());
	int32 indexRow = indexMap->BytesPerRow();
	const uint32* sourceBits = static_cast<const uint32*>(source->Bits());
	int32 sourceRow = source->BytesPerRow() / 4;
	uint32* targetBits = static_cast<uint32*>(target->Bits());
	int32 targetRow = target->BytesPerRow() / 4;
	for (int32 y = 0; y <= lastRow; y++) {
		const uint8* index = indexBits + (size_t)y * indexRow;
		const uint32* in = sourceBits + (size_t)y * sourceRow;
		uint32* out = targetBits + (size_t)y * targetRow;
		for (int32 x = 0; x <= lastColumn; x++) {
			const rgb_color& c = palette[index[x]];
			out[x] =
				(uint32)c.blue | (uint32)c.green << 8 | (uint32)c.red << 16 | (in[x] & 0xFF000000u);
		}
	}
}

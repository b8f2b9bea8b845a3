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
#include <vector>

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

namespace {

// Writes each row of indices as palette colours into the target row, each pixel keeping the
// alpha of its source pixel, so that no index map of the whole image is made.
class PaletteExpansion : public IndexRowSink {
public:
	PaletteExpansion(BBitmap* source, BBitmap* target, const rgb_color* palette)
		: palette(palette),
		  source_bits(static_cast<const uint32*>(source->Bits())),
		  source_row(source->BytesPerRow() / 4),
		  target_bits(static_cast<uint32*>(target->Bits())),
		  target_row(target->BytesPerRow() / 4)
	{
		BRect bounds = target->Bounds();
		// The ceilings in double precision, truncated.
		last_column = (int32)std::ceil((double)bounds.right - (double)bounds.left);
		last_row = (int32)std::ceil((double)bounds.bottom - (double)bounds.top);
		// Room for the mapper's row of the source's columns, whatever the target's.
		BRect sourceBounds = source->Bounds();
		int32 sourceColumns =
			(int32)std::ceil((double)sourceBounds.right - (double)sourceBounds.left) + 1;
		indices.resize((size_t)std::max(last_column + 1, sourceColumns));
	}

	uint8* start_row(int32) override { return indices.data(); }
	void end_row(int32 y) override
	{
		if (y > last_row)
			return;
		const uint32* in = source_bits + (size_t)y * source_row;
		uint32* out = target_bits + (size_t)y * target_row;
		for (int32 x = 0; x <= last_column; x++) {
			const rgb_color& c = palette[indices[(size_t)x]];
			out[x] =
				(uint32)c.blue | (uint32)c.green << 8 | (uint32)c.red << 16 | (in[x] & 0xFF000000u);
		}
	}

private:
	const rgb_color* palette;
	const uint32* source_bits;
	int32 source_row;
	uint32* target_bits;
	int32 target_row;
	int32 last_column;
	int32 last_row;
	std::vector<uint8> indices;
};

}  // namespace

void ReducerManipulator::do_dither(BBitmap* source, BBitmap* target, const rgb_color* palette,
	int palette_size, int32 dither_mode)
{
	PaletteExpansion rows(source, target, palette);
	switch (dither_mode) {
		case kNoDithering:
			nearest_color_mapper(source, palette, palette_size, rows);
			break;
		case kNCandidate:
			n_candidate_color_mapper(source, palette, palette_size, kCandidateCount, rows);
			break;
		case kPreserveSolids:
			preserve_solids_fs_color_mapper(source, palette, palette_size, rows);
			break;
		default:
			floyd_steinberg_edd_color_mapper(source, palette, palette_size, rows);
			break;
	}
}

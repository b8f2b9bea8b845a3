/*
 * Writes one plate of a four-ink separation from a source bitmap into a target. draw stores the
 * two bitmaps in members, and separate_colors reads them from there, so draw has to set them
 * first. The words are then split into runs, each passed to separate_plate.
 */
#include "InksplitterManipulator.h"

#include "InksplitterManipulatorView.h"
#include "PlateSeparation.h"

#include <AddOnExports.h>
#include <BandThreads.h>

#include <algorithm>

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

InksplitterManipulator::InksplitterManipulator(BBitmap* bitmap)
	: CopyDrawingManipulator(bitmap),
	  source_bitmap(NULL),
	  target_bitmap(NULL)
{
}

InksplitterManipulator::~InksplitterManipulator() {}

const char* InksplitterManipulator::ReturnName()
{
	return "Inksplitter";
}

const char* InksplitterManipulator::ReturnHelpString()
{
	return "Use the slider to set the image saturation.";
}

void InksplitterManipulator::draw(BBitmap* source, BBitmap* target,
	const InksplitterManipulatorSettings& used)
{
	source_bitmap = source;
	target_bitmap = target;
	separate_colors(used);
}

void InksplitterManipulator::separate_colors(const InksplitterManipulatorSettings& used)
{
	// The pass covers the words that both bitmaps hold.
	size_t count = (size_t)std::min(source_bitmap->BitsLength(), target_bitmap->BitsLength()) / 4;
	// Each word is separated on its own: runs of words are shared among the threads.
	const uint32* source = static_cast<const uint32*>(source_bitmap->Bits());
	uint32* target = static_cast<uint32*>(target_bitmap->Bits());
	run_item_runs((int64)count, processor_count(), [&](int64 begin, int64 end) {
		// Source and target share the offset, so each word lands at its own place. With plate 1,
		// red 200, green 100, blue 50 becomes 255, 155, 255: the ink is 200 - 100 = 100, and green
		// becomes 255 - 100.
		separate_plate(source + begin, target + begin, (size_t)(end - begin), used.plate);
	});
}

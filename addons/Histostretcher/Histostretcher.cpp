#include "Histostretcher.h"

#include "LevelStretch.h"

#include <AddOnExports.h>
#include <PixelWalk.h>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Stretch Histogram";
char menu_help_string[ADD_ON_LABEL_LENGTH] =
	"Improves the contrast of the active layer by stretching its histogram.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new Histostretcher(bitmap);
}

Histostretcher::Histostretcher(BBitmap*) {}

Histostretcher::~Histostretcher() {}

BBitmap* Histostretcher::ManipulateBitmap(BBitmap* bitmap, Selection* selection, BStatusBar*)
{
	if (bitmap == NULL)
		return NULL;
	// The ranges come from the whole layer, whatever the selection.
	ChannelRanges ranges =
		measure_level_ranges(static_cast<const uint32*>(bitmap->Bits()), bitmap->BitsLength() / 4);
	const LevelStretchTable table(ranges);
	if (!selection_limits_pixels(selection)) {
		table.StretchWords(static_cast<uint32*>(bitmap->Bits()), bitmap->BitsLength() / 4);
		return bitmap;
	}
	for_each_selected_pixel(bitmap, selection, [&table](uint32& word) { table.StretchWord(word); });
	return bitmap;
}

const char* Histostretcher::ReturnName()
{
	return "Stretch Histogram";
}

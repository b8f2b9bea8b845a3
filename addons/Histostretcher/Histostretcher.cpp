#include "Histostretcher.h"

#include "LevelStretch.h"

#include <AddOnExports.h>
#include <BandThreads.h>
#include <PixelWalk.h>

#include <mutex>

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
	// The ranges come from the whole layer, whatever the selection. Runs of words are
	// measured on their own and their ranges joined: lowest and highest levels are the same
	// however the words are split.
	uint32* words = static_cast<uint32*>(bitmap->Bits());
	int64 count = bitmap->BitsLength() / 4;
	std::mutex joining;
	ChannelRanges ranges;
	run_item_runs(count, processor_count(), [&](int64 begin, int64 end) {
		ChannelRanges part = measure_level_ranges(words + begin, (int32)(end - begin));
		std::lock_guard<std::mutex> guard(joining);
		join_ranges(ranges, part);
	});
	const LevelStretchTable table(ranges);
	if (!selection_limits_pixels(selection)) {
		run_item_runs(count, processor_count(), [&](int64 begin, int64 end) {
			table.StretchWords(words + begin, (int32)(end - begin));
		});
		return bitmap;
	}
	for_each_selected_pixel(bitmap, selection, [&table](uint32& word) { table.StretchWord(word); });
	return bitmap;
}

const char* Histostretcher::ReturnName()
{
	return "Stretch Histogram";
}

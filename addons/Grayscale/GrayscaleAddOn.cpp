/*
 * Turns a bitmap's colours to gray in place and exports the symbols through which a host loads the
 * add-on. Without a limiting selection, threads convert runs of words; otherwise the selected
 * pixels are converted one by one. Both paths use the same tables, so a pixel gets the same gray
 * either way.
 */
#include "GrayscaleAddOn.h"

#include "GrayValue.h"

#include <AddOnExports.h>
#include <BandThreads.h>
#include <PixelWalk.h>
#include <Progress.h>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Grayscale";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Converts the active layer to grayscale.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new GrayscaleAddOnManipulator(bitmap);
}

namespace {

const float kWholeRun = 100.0f;

const GrayValueTables& gray_tables()
{
	// Built on the first call, which fills a bit for each of 65536 red and green pairs; later
	// calls reuse it.
	static const GrayValueTables tables;
	return tables;
}

}  // namespace

GrayscaleAddOnManipulator::GrayscaleAddOnManipulator(BBitmap*) {}

GrayscaleAddOnManipulator::~GrayscaleAddOnManipulator() {}

BBitmap* GrayscaleAddOnManipulator::ManipulateBitmap(BBitmap* bitmap, Selection* selection,
	BStatusBar* status_bar)
{
	if (bitmap == NULL)
		return NULL;
	post_progress(status_bar, kWholeRun);
	const GrayValueTables& tables = gray_tables();
	if (!selection_limits_pixels(selection)) {
		// Every word is converted on its own: runs of words are shared among the threads.
		uint32* words = static_cast<uint32*>(bitmap->Bits());
		// BitsLength counts bytes, four to a word.
		run_item_runs(bitmap->BitsLength() / 4, processor_count(), [&](int64 begin, int64 end) {
			convert_gray_words(words + begin, (int32)(end - begin), tables);
		});
		return bitmap;
	}
	for_each_selected_pixel(bitmap, selection,
		[&tables](uint32& word) { tables.ConvertWord(word); });
	return bitmap;
}

const char* GrayscaleAddOnManipulator::ReturnName()
{
	return "Grayscale";
}

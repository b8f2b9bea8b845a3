#include "OneShotSkeletonAddOn.h"

#include "OneShotSkeletonPass.h"

#include <AddOnExports.h>
#include <BandThreads.h>
#include <PixelWalk.h>
#include <Progress.h>

// The five symbols the host looks up: the menu label and help, the kind, the interface version
// and the factory.
extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "One-Shot Skeleton";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Swaps the red and blue channels of the layer.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new OneShotSkeletonAddOnManipulator(bitmap);
}

namespace {

// The pass is short: its progress is posted whole, before it runs.
const float kWholeRun = 100.0f;

}  // namespace

OneShotSkeletonAddOnManipulator::OneShotSkeletonAddOnManipulator(BBitmap*) {}

OneShotSkeletonAddOnManipulator::~OneShotSkeletonAddOnManipulator() {}

BBitmap* OneShotSkeletonAddOnManipulator::ManipulateBitmap(BBitmap* bitmap, Selection* selection,
	BStatusBar* status_bar)
{
	if (bitmap == NULL || bytes_per_pixel(bitmap->ColorSpace()) != 4)
		return NULL;
	post_progress(status_bar, kWholeRun);
	BRect bounds = bitmap->Bounds();
	int32 lastColumn = bounds.IntegerWidth();
	uint32* bits = static_cast<uint32*>(bitmap->Bits());
	int32 wordsPerRow = bitmap->BytesPerRow() / 4;
	// Each band of rows is changed on its own, so the bands are shared among as many threads
	// as the process may use processors; the words are the same for any number of them.
	run_row_bands(0, bounds.IntegerHeight(), processor_count(), [&](int32 top, int32 bottom) {
		for (int32 y = top; y <= bottom; y++) {
			uint32* row = bits + (size_t)y * wordsPerRow;
			if (!selection_limits_pixels(selection)) {
				swap_red_and_blue_words(row, lastColumn + 1);
				continue;
			}
			for_each_selected_column(selection, y, 0, lastColumn,
				[row](int32 x) { row[x] = swap_red_and_blue(row[x]); });
		}
	});
	return bitmap;
}

const char* OneShotSkeletonAddOnManipulator::ReturnName()
{
	return "One-Shot Skeleton";
}

#include "OneShotSkeletonAddOn.h"

#include "OneShotSkeletonPass.h"

#include <AddOnExports.h>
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
	if (!selection_limits_pixels(selection)) {
		swap_red_and_blue_words(static_cast<uint32*>(bitmap->Bits()), bitmap->BitsLength() / 4);
		return bitmap;
	}
	for_each_selected_pixel(bitmap, selection,
		[](uint32& word) { word = swap_red_and_blue(word); });
	return bitmap;
}

const char* OneShotSkeletonAddOnManipulator::ReturnName()
{
	return "One-Shot Skeleton";
}

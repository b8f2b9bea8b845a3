#include "InvertAddOn.h"

#include <AddOnExports.h>
#include <PixelWalk.h>
#include <Progress.h>

// The five symbols the host looks up: its labels, its kind, the interface it was built for,
// and the factory.
extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Invert";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Inverts the colours of the active layer.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new InvertAddOnManipulator(bitmap);
}

namespace {

// The progress of the whole run, posted at once: the pass is too short to report by rows.
const float kWholeRun = 100.0f;
const uint32 kColourBits = 0x00FFFFFF;

}  // namespace

InvertAddOnManipulator::InvertAddOnManipulator(BBitmap*) {}

InvertAddOnManipulator::~InvertAddOnManipulator() {}

BBitmap* InvertAddOnManipulator::ManipulateBitmap(BBitmap* bitmap, Selection* selection,
	BStatusBar* status_bar)
{
	if (bitmap == NULL || bytes_per_pixel(bitmap->ColorSpace()) != 4)
		return NULL;
	post_progress(status_bar, kWholeRun);
	for_each_selected_pixel(bitmap, selection, [](uint32& word) { word ^= kColourBits; });
	return bitmap;
}

const char* InvertAddOnManipulator::ReturnName()
{
	return "Invert";
}

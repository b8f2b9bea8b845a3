#include "Radialwarper.h"

#include "PolarMapping.h"

#include <AddOnExports.h>
#include <PixelWalk.h>
#include <Progress.h>

#include <cstring>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "LogPolar Mapper";
char menu_help_string[ADD_ON_LABEL_LENGTH] = "Maps image to it's polar coordinate representation.";
int32 add_on_type = GEOMETRIC_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new Radialwarper(bitmap);
}

namespace {

// Progress is reported after every twentieth row of the copy-back, row 0 included.
const int32 kRowsPerReport = 20;
const double kWholeRun = 100.0;

// Copies the work bitmap's pixels over the layer where the selection includes them, row by
// row, with a report of `step` after every twentieth row; a report that does not reach the bar
// is dropped.
void copy_back(const uint32* work, uint32* layer, int32 width, int32 height,
	const Selection* selection, BStatusBar* status_bar)
{
	const float step = (float)(kWholeRun / height * kRowsPerReport);  // single precision
	const bool limited = selection_limits_pixels(selection);
	for (int32 i = 0; i < height; i++) {
		const uint32* from = work + (int64)i * width;
		uint32* to = layer + (int64)i * width;
		if (limited)
			for_each_selected_column(selection, i, 0, width - 1, [&](int32 j) { to[j] = from[j]; });
		else
			std::memcpy(to, from, (size_t)width * 4);
		if (i % kRowsPerReport == 0)
			update_progress_if_free(status_bar, step);
	}
}

}  // namespace

Radialwarper::Radialwarper(BBitmap*) {}

Radialwarper::~Radialwarper() {}

BBitmap* Radialwarper::ManipulateBitmap(BBitmap* bitmap, Selection* selection,
	BStatusBar* status_bar)
{
	if (bitmap == NULL)
		return NULL;
	BRect bounds = bitmap->Bounds();
	int32 width = (int32)(bounds.right - bounds.left + 1);
	int32 height = (int32)(bounds.bottom - bounds.top + 1);
	uint32* layer = static_cast<uint32*>(bitmap->Bits());

	// The mapping pass writes every word of the work bitmap.
	BBitmap work(bounds, B_RGBA32, B_UNINITIALIZED_BITS);
	uint32* workWords = static_cast<uint32*>(work.Bits());
	polar_map(layer, width, height, workWords);
	copy_back(workWords, layer, width, height, selection, status_bar);
	return bitmap;
}

const char* Radialwarper::ReturnName()
{
	return "LogPolar Mapper";
}

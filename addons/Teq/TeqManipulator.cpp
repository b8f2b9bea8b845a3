/*
 * Hands the host a manipulator that equalizes the whole layer in place through the image
 * processing library and gives back the same bitmap.
 */
#include "TeqManipulator.h"

#include <AddOnExports.h>
#include <ImageProcessingLibrary.h>

extern "C" {
char name[ADD_ON_LABEL_LENGTH] = "Adaptive Histogram Equalization";
char menu_help_string[ADD_ON_LABEL_LENGTH] =
	"Improves the contrast of the active layer by equalizing its histogram locally.";
int32 add_on_type = COLOR_ADD_ON;
int32 add_on_api_version = ADD_ON_API_VERSION;
}

// The storage of host_info is released here as raw memory, with no destructor run; a null pointer
// is allowed.
Manipulator* instantiate_add_on(BBitmap* bitmap, void* host_info)
{
	::operator delete(host_info);
	return new TeqManipulator(bitmap);
}

namespace {

const int32 kTileSize = 16;  // pixels a side
// A tile has 16 * 16 = 256 pixels, one for each of 256 levels when spread evenly, hence the factor
// of five.
const int32 kClipLimit = 5;  // pixels per histogram level and tile: five times a flat tile's

}  // namespace

TeqManipulator::TeqManipulator(BBitmap*) {}

TeqManipulator::~TeqManipulator() {}

BBitmap* TeqManipulator::ManipulateBitmap(BBitmap* bitmap, Selection*, BStatusBar*)
{
	ImageProcessingLibrary library;
	library.grayscale_clteq(bitmap, kTileSize, kClipLimit);
	return bitmap;
}

const char* TeqManipulator::ReturnName()
{
	return "Adaptive Histogram Equalization";
}

// What the writers need to know of a bitmap's pixels before they choose a layout: whether
// every pixel is gray, whether every pixel is opaque, and which gray levels an opaque gray
// image has, each found in one pass over the pixels shared among the processors this process
// may use.
#ifndef IMAGEIO_PIXEL_SURVEY_H
#define IMAGEIO_PIXEL_SURVEY_H

#include <Bitmap.h>

namespace imageio {

struct BitmapSurvey {
	bool gray = true;    // red == green == blue in every pixel
	bool opaque = true;  // alpha 255 in every pixel
};

// Surveys the pixels of a 32-bit `bitmap` (blue, green, red, alpha). The pass stops early once
// both answers are known to be false.
BitmapSurvey survey_bitmap(const BBitmap& bitmap);

// Whether every pixel of a 32-bit `bitmap` is opaque gray; if so, `levels[v]` says whether
// some pixel has level v (else `levels` is all false). Stops at the first pixel that is not.
bool opaque_gray_levels(const BBitmap& bitmap, bool levels[256]);

}  // namespace imageio

#endif

// Palettes fitted to an image.
#ifndef REDUCER_PALETTE_GENERATOR_H
#define REDUCER_PALETTE_GENERATOR_H

#include <Bitmap.h>
#include <GraphicsDefs.h>

// n colours (n >= 1) fitted by the generalized Lloyd iteration to the distinct colours of the
// B_RGB32 `bitmap` (read only, alpha ignored), each distinct colour counted once; at most 100
// iterations. Prints the colour set's statistics and the iterations to standard output. The
// caller owns the result (array delete); every entry has alpha 255.
rgb_color* gla_palette(BBitmap* bitmap, int n);

#endif

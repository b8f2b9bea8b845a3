// The gray interference pattern of two circular waves, painted over pixel words. Plain
// functions of (words, area, selection, settings), free of views.
#ifndef INTERFERENCE_PATTERN_H
#define INTERFERENCE_PATTERN_H

#include "InterferenceManipulatorSettings.h"

#include <Rect.h>
#include <Selection.h>
#include <SupportDefs.h>

// Pixel words of one bitmap: word y * stride + x is pixel (x, y).
struct PatternPlane {
	uint32* words;
	int32 stride;  // in words
};

// Columns left ... right and rows top ... bottom, all included.
struct PatternArea {
	int32 left;
	int32 top;
	int32 right;
	int32 bottom;
};

// The pixels that the loop over `rect` reaches in a width x height bitmap: rows from
// trunc(top) while row <= bottom, likewise columns, cut to the bitmap. False when none is.
bool pattern_area(BRect rect, int32 width, int32 height, PatternArea* area);

// Paints every pixel of `area` that `selection` includes (NULL: every pixel) with the gray of
// the two waves: alpha 255, red, green and blue all v in 0 ... 254. Other pixels are left as
// they were. A wave whose wavelength gives no finite wave number (0) is flat.
void paint_interference(PatternPlane plane, const PatternArea& area, const Selection* selection,
	const InterferenceManipulatorSettings& settings);

// The same pattern with every square computed per pixel by pow: the defining form, for tests.
void paint_interference_plain(PatternPlane plane, const PatternArea& area,
	const Selection* selection, const InterferenceManipulatorSettings& settings);

#endif

// The discrete Laplacian edge filters, read from a frame copy of the layer (one pixel larger
// on every side, the layer's pixel (x, y) at (x + 1, y + 1)) and written into the layer.
// Blue, green and red are filtered separately and clamped to 0 ... 255; alpha is kept.
#ifndef CONTOURER_EDGE_KERNEL_H
#define CONTOURER_EDGE_KERNEL_H

#include <SupportDefs.h>

// The frame copy's pixel words and its row length in words (the layer's width + 2).
struct FramedPixels {
	const uint32* words;
	int32 stride;
};

// Layer row `y`, columns first ... last: 8 × the pixel minus its eight neighbours. `row` is
// the layer's row y; each word keeps its alpha byte.
void eight_neighbour_row(const FramedPixels& source, int32 y, int32 first, int32 last, uint32* row);

// Layer pixel (x, y): 4 × the pixel minus the pixels above, below, left and right of it, with
// the alpha byte of `word` (the layer's old word).
uint32 four_neighbour_pixel(const FramedPixels& source, int32 x, int32 y, uint32 word);

#endif

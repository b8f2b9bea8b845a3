// The discrete Laplacian edge filters, read from framed copies of the original rows around a
// layer row (the layer's column x at x + 1, one column beyond each side) and written into the
// layer row. Blue, green and red are filtered separately and clamped to 0 ... 255; alpha is
// kept.
#ifndef CONTOURER_EDGE_KERNEL_H
#define CONTOURER_EDGE_KERNEL_H

#include <SupportDefs.h>

// The original rows above, at and below the layer row being filtered, framed.
struct FramedRows {
	const uint32* above;
	const uint32* centre;
	const uint32* below;
};

// Columns first ... last of the layer row whose original rows are `rows`: 8 × the pixel minus
// its eight neighbours, written into `row`; each word keeps its alpha byte.
void eight_neighbour_row(const FramedRows& rows, int32 first, int32 last, uint32* row);

// Layer column x of the row whose original rows are `rows`: 4 × the pixel minus the pixels
// above, below, left and right of it, with the alpha byte of `word` (the layer's old word).
uint32 four_neighbour_pixel(const FramedRows& rows, int32 x, uint32 word);

#endif

// The anti-dithering pass: every pixel, or every tile, gets the mean colour of a square of
// source pixels. A plain function of (source, target, limits, settings), free of views.
#ifndef DEDOTTER_ANTI_DITHER_H
#define DEDOTTER_ANTI_DITHER_H

#include <SupportDefs.h>

// Pixel words of one bitmap: word y * stride + x is pixel (x, y), for x in 0 ... max_x and y
// in 0 ... max_y.
struct PixelPlane {
	uint32* words;
	int32 stride;  // in words
};

struct ConstPixelPlane {
	const uint32* words;
	int32 stride;  // in words
};

// The block size the pass works with: sizes below 1 are taken as 1, and sizes beyond the
// image as the image's larger side, which gives the same squares.
int32 effective_block_size(int32 block_size, int32 max_x, int32 max_y);

// Tile mode: squares of block_size cut at the right and bottom edges, each filled with its
// mean. Every written word has alpha 255.
void anti_dither_tiles(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y,
	int32 block_size);

// Tile mode square by square: the defining form, for tests.
void anti_dither_tiles_plain(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y,
	int32 block_size);

// Sliding mode: pixel (x, y) gets the mean of the square that starts at it and extends right
// and down, cut at the edges. Column sums and a running row sum give each mean in constant
// time; the bits equal those of anti_dither_sliding_plain.
void anti_dither_sliding(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y,
	int32 block_size);

// Sliding mode computed from every pixel of every square: the defining form, for tests.
void anti_dither_sliding_plain(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y,
	int32 block_size);

#endif

// The support library's image routines: a separable fixed-point filter engine, the Gaussian
// blur built on it and adaptive histogram equalization. The class has no data; callers make an
// instance on the stack for one call.
#ifndef SUPPORT_IMAGE_PROCESSING_LIBRARY_H
#define SUPPORT_IMAGE_PROCESSING_LIBRARY_H

#include <Bitmap.h>
#include <SupportDefs.h>

// The record handed to a filter thread, one field for each argument of the rotate routines, in
// their order. The spawner allocates it with `new`; the thread entry deletes it. The kernel and
// both pixel areas stay the spawner's and must outlive the thread.
struct FilterThreadParameters {
	int32* source;            // first pixel of the band's first row
	int32 source_row_length;  // words per source row
	int32* target;            // pixel (0, 0) of the target
	int32 target_row_length;  // words per target row
	int32 left;               // first column of the band (0 in every use)
	int32 right;              // last column of the band
	int32 top;                // first row of the band
	int32 bottom;             // last row of the band
	int32* kernel;            // centre weight of a fixed-point kernel
	int32 radius;             // kernel radius
};

class ImageProcessingLibrary {
public:
	// Convolves `count` pixel words from `source` into `target` with a symmetric kernel of
	// 2 * radius + 1 weights in units of 1/32768, addressed through its centre `kernel`. The
	// `radius` words before source[0] and after source[count - 1] must be readable. Pixels with
	// alpha 0 add only to the alpha sum; each sum is floored by 2^15 and its low byte kept.
	// A count of 0 or less writes nothing.
	static void convolve_1d_fixed(uint32* source, uint32* target, int32 count, int32* kernel,
		int32 radius);
	// The same window with single-precision weights; every channel is summed (no alpha test),
	// each sum truncated toward zero and its low byte kept.
	static void convolve_1d(uint32* source, uint32* target, int32 count, float* kernel,
		int32 radius);

	// Filters rows top..bottom of a band (rows back to back from `source`, `source_row_length`
	// words apart, columns left..right) with the fixed-point kernel, edges extended by
	// repetition, and writes pixel (x, y) to target row x, column target_row_length - 1 - y.
	static void filter_1d_and_rotate_clockwise(int32* source, int32 source_row_length,
		int32* target, int32 target_row_length, int32 left, int32 right, int32 top, int32 bottom,
		int32* kernel, int32 radius);
	// As the clockwise routine, but pixel (x, y) goes to target row right - x, column y.
	static void filter_1d_and_rotate_counterclockwise(int32* source, int32 source_row_length,
		int32* target, int32 target_row_length, int32 left, int32 right, int32 top, int32 bottom,
		int32* kernel, int32 radius);

	// Thread entries: run the matching rotate routine on a FilterThreadParameters record,
	// delete the record and return 0.
	static int32 start_filter_1d_thread_clockwise(void* parameters);
	static int32 start_filter_1d_thread_counterclockwise(void* parameters);

	// Blurs a B_RGB32 bitmap in place with a separable Gaussian of `radius` pixels (the weight
	// at distance radius is 0.004 of the centre's), on the calling thread. A radius of 0 or
	// less, or a bitmap that is not a 32-bit image, is left unchanged. Returns 0.
	int32 gaussian_blur(BBitmap* bitmap, float radius);
	// The same blur, the rows split into bands that `thread_count` threads (the caller among
	// them) take in turn; counts above 8 are taken as 8 and counts below 1 leave the bitmap
	// unchanged. When the system cannot start a thread, the threads that did start (or the
	// caller alone) do its bands; the bits are the same for any count. Returns 0.
	int32 gaussian_blur(BBitmap* bitmap, float radius, int32 thread_count);

	// Equalizes the gray image (its blue byte) in tiles of tile_size pixels, blending the four
	// surrounding tiles' tables; blue, green and red get the result, alpha stays. A tile size
	// below 1 leaves the bitmap unchanged. Returns 0.
	int32 grayscale_teq(BBitmap* bitmap, int32 tile_size);
	// The same with each tile's histogram clipped at `clip_limit` pixels per level and the
	// excess spread over all levels; a limit below 1 counts as 1. Returns 0.
	int32 grayscale_clteq(BBitmap* bitmap, int32 tile_size, int32 clip_limit);

	// The 256-entry equalization table of the tile left..left+size-1, top..top+size-1 (cut at
	// the bitmap's edges) from the histogram of its blue bytes. A tile that holds no pixel of
	// the bitmap leaves `table` unchanged.
	static void calculate_local_mapping_function(BBitmap* bitmap, int32 left, int32 top, int32 size,
		uint8* table);
	// As above with the histogram clipped at `clip_limit` per level (below 1 counts as 1).
	static void calculate_local_mapping_function_clip(BBitmap* bitmap, int32 left, int32 top,
		int32 size, int32 clip_limit, uint8* table);
};

#endif

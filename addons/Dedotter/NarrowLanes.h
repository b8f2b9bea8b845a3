// Channel sums of squares in 16-bit lanes, four a pixel (blue, green, red and alpha, in that
// order), and their means: the Dedotter's fast form on a processor with AVX2. Squares of up to
// 16 pixels a side have all their sums in such lanes (16² · 255 < 2^16); squares of up to 256
// have their column sums there (256 · 255 < 2^16) and their window sums in 32-bit lanes.
#ifndef DEDOTTER_NARROW_LANES_H
#define DEDOTTER_NARROW_LANES_H

#include <SupportDefs.h>

// The largest square side whose sums the lanes hold.
const int32 kLargestNarrowSide = 16;

// Division of 16-bit lane sums by a pixel count that stays the same over many pixels: the
// quotient of a sum s is ((s + addend) · multiplier) >> shift, which is floor(s / count) for
// every count of 1 ... kLargestNarrowSide² and every sum up to 255 · count (a rounded-up
// reciprocal where that is exact, otherwise a rounded-down one with the sum raised by 1; the
// divider's test checks every such count and sum).
struct NarrowDivider {
	uint16 addend;
	uint16 multiplier;
	int32 shift;  // 16 or more: the vector form takes the high half of the product
};

// The divider for `count` pixels, 1 ... kLargestNarrowSide².
NarrowDivider narrow_divider(int32 count);

// floor(sum / count) for the divider's count, for a sum up to 255 · count.
inline uint32 narrow_quotient(uint32 sum, const NarrowDivider& divider)
{
	return ((sum + divider.addend) * divider.multiplier) >> divider.shift;
}

// lanes[4x ... 4x + 3] += the channel bytes of row[x], for x below `width`.
void narrow_add_row(uint16* lanes, const uint32* row, int32 width);

// lanes[4x ... 4x + 3] += the channel bytes of entering[x] minus those of leaving[x], for x
// below `width`; leaving may be NULL, for a row that leaves without one entering. Every lane
// sum that results must be a true sum of bytes.
void narrow_slide_row(uint16* lanes, const uint32* leaving, const uint32* entering, int32 width);

// out[x] = the mean word of the sums of lanes x ... x + n - 1 (pixel lanes, as above), with
// `divider` for each, alpha 255, for x below `count`; lanes up to pixel count + n - 2 are read.
void narrow_window_means(const uint16* lanes, int32 n, int32 count, const NarrowDivider& divider,
	uint32* out);

// The mean word, alpha 255, of the pixel lanes x ... x + n - 1 divided by `count` pixels: the
// form for the squares cut at an edge, each with a count of its own.
uint32 narrow_cut_mean(const uint16* lanes, int32 x, int32 n, uint32 count);

// The largest square side whose column sums the lanes hold and whose window sums a float
// holds exactly (256² · 255 < 2^24).
const int32 kLargestWideSide = 256;

// sums[4x ... 4x + 3] = the 32-bit sums of the column lanes x ... min(x + n, width) - 1, for x
// below `width`: a window sliding right, cut at the right edge.
void wide_window_sums(const uint16* lanes, int32 n, int32 width, uint32* sums);

// out[x] = the mean word, alpha 255, of the window of column lanes x ... min(x + n, width) - 1
// over `rows` rows, for x below `width`, the sums slid as in wide_window_sums; rows · n is at
// most kLargestWideSide².
void wide_window_means(const uint16* lanes, int32 n, int32 width, int32 rows, uint32* out);

// The mean word, alpha 255, of the four 32-bit lane sums over `count` pixels.
uint32 wide_mean(const uint32* sums, uint32 count);

#endif

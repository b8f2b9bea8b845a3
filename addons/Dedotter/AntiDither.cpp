#include "AntiDither.h"

#include "NarrowLanes.h"

#include <BandThreads.h>
#include <CpuFeatures.h>

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const uint32 kOpaque = 0xFF000000u;

// Channel sums of a rectangle. 64 bits hold any square; 32 bits hold squares of up to
// kLargestNarrowBlock a side (4096² · 255 < 2³²), and divide faster.
template <class Sum>
struct BasicChannelSums {
	Sum red = 0;
	Sum green = 0;
	Sum blue = 0;

	void Add(uint32 word)
	{
		red += (word >> 16) & 0xFF;
		green += (word >> 8) & 0xFF;
		blue += word & 0xFF;
	}
	void Add(const BasicChannelSums& other)
	{
		red += other.red;
		green += other.green;
		blue += other.blue;
	}
	void Subtract(const BasicChannelSums& other)
	{
		red -= other.red;
		green -= other.green;
		blue -= other.blue;
	}
	void Subtract(uint32 word)
	{
		red -= (word >> 16) & 0xFF;
		green -= (word >> 8) & 0xFF;
		blue -= word & 0xFF;
	}
};

typedef BasicChannelSums<uint64> ChannelSums;

const int32 kLargestNarrowBlock = 4096;

// The mean word of `count` pixels: each channel's sum divided with truncation, alpha 255.
template <class Sum>
uint32 mean_word(const BasicChannelSums<Sum>& sums, Sum count)
{
	uint32 red = (uint32)(sums.red / count);
	uint32 green = (uint32)(sums.green / count);
	uint32 blue = (uint32)(sums.blue / count);
	return kOpaque | red << 16 | green << 8 | blue;
}

// Division of channel sums by a pixel count that stays the same over many pixels.
template <class Sum>
struct CountDivider;

// 64-bit sums: plain division.
template <>
struct CountDivider<uint64> {
	void SetCount(uint64 count) { fCount = count; }
	uint64 Divide(uint64 sum) const { return sum / fCount; }

	uint64 fCount = 1;
};

// 32-bit sums: a multiplication by a rounded-up reciprocal and a shift, exact for every 32-bit
// sum: with 2^(l-1) < count <= 2^l and m = floor(2^(32+l) / count) + 1, floor(sum · m / 2^(32+l))
// is floor(sum / count) (Granlund and Montgomery's bound, since m · count - 2^(32+l) <= 2^l).
template <>
struct CountDivider<uint32> {
	void SetCount(uint32 count)
	{
		int32 l = 0;
		while (((uint64)1 << l) < count)
			l++;
		fShift = 32 + l;
		fMultiplier = (uint64)(((unsigned __int128)1 << fShift) / count) + 1;
	}
	uint32 Divide(uint32 sum) const
	{
		return (uint32)(((unsigned __int128)sum * fMultiplier) >> fShift);
	}

	uint64 fMultiplier = 0;
	int32 fShift = 0;
};

// The mean word of the pixels that `divider` counts.
template <class Sum>
uint32 mean_word(const BasicChannelSums<Sum>& sums, const CountDivider<Sum>& divider)
{
	uint32 red = (uint32)divider.Divide(sums.red);
	uint32 green = (uint32)divider.Divide(sums.green);
	uint32 blue = (uint32)divider.Divide(sums.blue);
	return kOpaque | red << 16 | green << 8 | blue;
}

// Last index of the square from `start` with `size` pixels, cut at `limit`.
int32 square_end(int32 start, int32 size, int32 limit)
{
	return std::min(start + size - 1, limit);
}

ChannelSums rectangle_sums(ConstPixelPlane source, int32 x_a, int32 x_b, int32 y_a, int32 y_b)
{
	ChannelSums sums;
	for (int32 y = y_a; y <= y_b; y++) {
		const uint32* row = source.words + (int64)y * source.stride;
		for (int32 x = x_a; x <= x_b; x++)
			sums.Add(row[x]);
	}
	return sums;
}

uint64 rectangle_count(int32 x_a, int32 x_b, int32 y_a, int32 y_b)
{
	return (uint64)(x_b - x_a + 1) * (uint64)(y_b - y_a + 1);
}

}  // namespace

int32 effective_block_size(int32 block_size, int32 max_x, int32 max_y)
{
	int32 largest = std::max(max_x, max_y) + 1;
	return std::clamp(block_size, 1, largest);
}

namespace {

// Tile mode over the squares of rows first ... last of squares, square by square.
void tiles_plain(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y, int32 n,
	int32 first, int32 last)
{
	for (int32 squareRow = first; squareRow <= last; squareRow++) {
		int32 y0 = squareRow * n;
		int32 y1 = square_end(y0, n, max_y);
		for (int32 x0 = 0; x0 <= max_x; x0 += n) {
			int32 x1 = square_end(x0, n, max_x);
			uint32 mean =
				mean_word(rectangle_sums(source, x0, x1, y0, y1), rectangle_count(x0, x1, y0, y1));
			for (int32 y = y0; y <= y1; y++) {
				uint32* row = target.words + (int64)y * target.stride;
				std::fill(row + x0, row + x1 + 1, mean);
			}
		}
	}
}

// Tile mode in 16-bit lanes, for 2 <= n <= kLargestWideSide on AVX2: the columns of a row of
// squares are summed in one pass over its source rows, the squares' means are taken from the
// sums of windows that start at each column (all of them divided in vectors where the sums
// fit 16 bits, only the squares' own otherwise), each mean is spread over one row of words,
// and that row is copied to each target row of the squares.
void tiles_lanes(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y, int32 n,
	int32 first, int32 last)
{
	int32 width = max_x + 1;
	bool narrow = n <= kLargestNarrowSide;
	std::vector<uint16> columns(4 * (size_t)width);
	std::vector<uint32> windowMeans(narrow ? width : 0);
	std::vector<uint32> windowSums(narrow ? 0 : 4 * (size_t)width);
	std::vector<uint32> means(width);
	int32 wholeSquares = width / n;
	int32 cutWidth = width - wholeSquares * n;
	for (int32 squareRow = first; squareRow <= last; squareRow++) {
		int32 y0 = squareRow * n;
		int32 y1 = square_end(y0, n, max_y);
		int32 rows = y1 - y0 + 1;
		std::fill(columns.begin(), columns.end(), 0);
		for (int32 y = y0; y <= y1; y++)
			narrow_add_row(columns.data(), source.words + (int64)y * source.stride, width);
		if (narrow && wholeSquares > 0) {
			narrow_window_means(columns.data(), n, (wholeSquares - 1) * n + 1,
				narrow_divider(rows * n), windowMeans.data());
		} else if (!narrow) {
			wide_window_sums(columns.data(), n, width, windowSums.data());
		}
		for (int32 square = 0; square <= wholeSquares; square++) {
			int32 x0 = square * n;
			int32 squareWidth = square < wholeSquares ? n : cutWidth;
			if (squareWidth == 0)
				break;
			uint32 mean;
			if (narrow && square < wholeSquares) {
				mean = windowMeans[x0];
			} else if (narrow) {
				mean =
					narrow_cut_mean(columns.data(), x0, squareWidth, (uint32)(rows * squareWidth));
			} else {
				mean = wide_mean(windowSums.data() + 4 * (size_t)x0, (uint32)(rows * squareWidth));
			}
			std::fill_n(means.data() + x0, squareWidth, mean);
		}
		for (int32 y = y0; y <= y1; y++)
			std::copy(means.begin(), means.end(), target.words + (int64)y * target.stride);
	}
}

}  // namespace

void anti_dither_tiles(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y,
	int32 block_size)
{
	int32 n = effective_block_size(block_size, max_x, max_y);
	bool lanes = n >= 2 && n <= kLargestWideSide && cpu_has_avx2();
	// Rows of squares are independent: bands of them are shared among the threads.
	const int32 kSmallestBandRows = 16;
	int32 squareRows = max_y / n + 1;
	run_row_bands(
		0, squareRows - 1, processor_count(),
		[&](int32 first, int32 last) {
			if (lanes)
				tiles_lanes(source, target, max_x, max_y, n, first, last);
			else
				tiles_plain(source, target, max_x, max_y, n, first, last);
		},
		std::max(1, kSmallestBandRows / n));
}

void anti_dither_tiles_plain(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y,
	int32 block_size)
{
	int32 n = effective_block_size(block_size, max_x, max_y);
	tiles_plain(source, target, max_x, max_y, n, 0, max_y / n);
}

namespace {

// The sliding pass with sums of type Sum over output rows first .. last, for a block size n
// already made effective.
template <class Sum>
void sliding_with(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y, int32 n,
	int32 first, int32 last)
{
	typedef BasicChannelSums<Sum> Sums;
	int32 width = max_x + 1;
	// columns[x] holds the sums of column x over the rows of the current square, y ... y_end.
	std::vector<Sums> columns(width);
	int32 y_end = square_end(first, n, max_y);
	for (int32 y = first; y <= y_end; y++) {
		const uint32* row = source.words + (int64)y * source.stride;
		for (int32 x = 0; x < width; x++)
			columns[x].Add(row[x]);
	}

	for (int32 y = first; y <= last; y++) {
		Sum rows = (Sum)(y_end - y + 1);
		uint32* out = target.words + (int64)y * target.stride;
		Sums window;
		int32 x_end = square_end(0, n, max_x);
		for (int32 x = 0; x <= x_end; x++)
			window.Add(columns[x]);
		// The count changes only where the square is cut at the right edge.
		CountDivider<Sum> divider;
		Sum dividerCount = 0;
		for (int32 x = 0; x <= max_x; x++) {
			Sum count = (Sum)(rows * (Sum)(x_end - x + 1));
			if (count != dividerCount) {
				divider.SetCount(count);
				dividerCount = count;
			}
			out[x] = mean_word(window, divider);
			// Slide right: column x leaves; column x + n enters while it is in the image.
			window.Subtract(columns[x]);
			if (x + n <= max_x) {
				x_end = x + n;
				window.Add(columns[x_end]);
			}
		}

		// Slide down: row y leaves the columns; row y + n enters while it is in the image.
		const uint32* leaving = source.words + (int64)y * source.stride;
		for (int32 x = 0; x < width; x++)
			columns[x].Subtract(leaving[x]);
		if (y + n <= max_y) {
			y_end = y + n;
			const uint32* entering = source.words + (int64)y_end * source.stride;
			for (int32 x = 0; x < width; x++)
				columns[x].Add(entering[x]);
		}
	}
}

#if defined(__SSE2__)

// Squares of up to this many pixels a side have channel sums below 2^24 (256² · 255 < 2^24),
// which a float holds exactly.
const int32 kLargestFloatBlock = 256;

// The colour bytes of a word as four 32-bit lanes: blue, green, red and 0.
inline __m128i colour_lanes(uint32 word)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i bytes = _mm_cvtsi32_si128((int)(word & 0x00FFFFFFu));
	return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
}

// columns[x] += (or -=, for `Subtract`) the colour lanes of row[x], for every x below `width`.
// The lanes wrap modulo 2^32 like the scalar sums; every sum that is read is a true sum.
template <bool Subtract>
void update_columns(uint32* columns, const uint32* row, int32 width)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
	auto update = [](uint32* column, __m128i lanes) {
		__m128i* at = reinterpret_cast<__m128i*>(column);
		__m128i sums = _mm_loadu_si128(at);
		_mm_storeu_si128(at, Subtract ? _mm_sub_epi32(sums, lanes) : _mm_add_epi32(sums, lanes));
	};
	int32 x = 0;
	for (; x + 4 <= width; x += 4) {
		__m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
		words = _mm_and_si128(words, colourMask);
		__m128i low = _mm_unpacklo_epi8(words, zero);
		__m128i high = _mm_unpackhi_epi8(words, zero);
		update(columns + 4 * x, _mm_unpacklo_epi16(low, zero));
		update(columns + 4 * x + 4, _mm_unpackhi_epi16(low, zero));
		update(columns + 4 * x + 8, _mm_unpacklo_epi16(high, zero));
		update(columns + 4 * x + 12, _mm_unpackhi_epi16(high, zero));
	}
	for (; x < width; x++)
		update(columns + 4 * x, colour_lanes(row[x]));
}

// columns[x] += the colour lanes of entering[x] minus those of leaving[x]: one row leaves the
// square and one enters, in a single pass over the sums. The difference of two bytes is
// formed in 16 bits (-255 ... 255) and widened with its sign.
void slide_columns(uint32* columns, const uint32* leaving, const uint32* entering, int32 width)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
	auto add = [](uint32* column, __m128i differences) {
		__m128i* at = reinterpret_cast<__m128i*>(column);
		_mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), differences));
	};
	auto widen_low = [](__m128i d) { return _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16); };
	auto widen_high = [](__m128i d) { return _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16); };
	int32 x = 0;
	for (; x + 4 <= width; x += 4) {
		__m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entering + x));
		__m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + x));
		in = _mm_and_si128(in, colourMask);
		out = _mm_and_si128(out, colourMask);
		__m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(out, zero));
		__m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(out, zero));
		add(columns + 4 * x, widen_low(low));
		add(columns + 4 * x + 4, widen_high(low));
		add(columns + 4 * x + 8, widen_low(high));
		add(columns + 4 * x + 12, widen_high(high));
	}
	for (; x < width; x++)
		add(columns + 4 * x, _mm_sub_epi32(colour_lanes(entering[x]), colour_lanes(leaving[x])));
}

// The mean words of `pixels` windows whose lane sums (four lanes a window) all count `count`
// pixels. The division is done in single precision, which gives the integer quotient: a sum s
// below 2^24 and the count c are exact as floats; if s / c is a whole number the rounded
// quotient is that number, and otherwise it lies at least 1/c below the next whole number,
// while rounding moves it by at most (s / c) · 2^-24 < 1/c. Truncating it is floor(s / c).
void mean_words(const uint32* sums, uint32* out, int32 pixels, int32 count)
{
	const __m128i opaque = _mm_set1_epi32((int)kOpaque);
	const __m128 divisor = _mm_set1_ps((float)count);
	auto quotients = [&](int32 i) {
		__m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * i));
		return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(lanes), divisor));
	};
	int32 i = 0;
	for (; i + 4 <= pixels; i += 4) {
		// Lanes of at most 255 pack to bytes in word order: blue, green, red, 0.
		__m128i first = _mm_packs_epi32(quotients(i), quotients(i + 1));
		__m128i second = _mm_packs_epi32(quotients(i + 2), quotients(i + 3));
		__m128i words = _mm_or_si128(_mm_packus_epi16(first, second), opaque);
		_mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
	}
	for (; i < pixels; i++) {
		__m128i q = quotients(i);
		out[i] = kOpaque | (uint32)_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q));
	}
}

// The sliding pass on channel lanes: column sums over the square's rows updated a row at a
// time, a running sum over the square's columns per output row, and the means divided in
// vectors. The sums are those of sliding_with; only their layout and the division differ.
void sliding_vectors(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y, int32 n,
	int32 first, int32 last)
{
	int32 width = max_x + 1;
	std::vector<uint32> columns(4 * (size_t)width, 0);
	std::vector<uint32> windows(4 * (size_t)width);
	int32 y_end = square_end(first, n, max_y);
	for (int32 y = first; y <= y_end; y++)
		update_columns<false>(columns.data(), source.words + (int64)y * source.stride, width);

	// Windows before x = fullWindows are n columns wide; the rest are cut at the right edge.
	int32 fullWindows = std::max(width - n + 1, 0);
	for (int32 y = first; y <= last; y++) {
		__m128i window = _mm_setzero_si128();
		const __m128i* column = reinterpret_cast<const __m128i*>(columns.data());
		for (int32 x = 0; x < std::min(n, width); x++)
			window = _mm_add_epi32(window, _mm_loadu_si128(column + x));
		// Slide right: column x leaves; column x + n enters while it is in the image.
		__m128i* windowAt = reinterpret_cast<__m128i*>(windows.data());
		int32 x = 0;
		for (; x + n < width; x++) {
			_mm_storeu_si128(windowAt + x, window);
			window = _mm_add_epi32(window,
				_mm_sub_epi32(_mm_loadu_si128(column + x + n), _mm_loadu_si128(column + x)));
		}
		for (; x < width; x++) {
			_mm_storeu_si128(windowAt + x, window);
			window = _mm_sub_epi32(window, _mm_loadu_si128(column + x));
		}

		int32 rows = y_end - y + 1;
		uint32* out = target.words + (int64)y * target.stride;
		mean_words(windows.data(), out, fullWindows, rows * n);
		for (int32 x = fullWindows; x < width; x++)
			mean_words(windows.data() + 4 * x, out + x, 1, rows * (width - x));

		// Slide down: row y leaves the columns; row y + n enters while it is in the image.
		const uint32* leaving = source.words + (int64)y * source.stride;
		if (y + n <= max_y) {
			y_end = y + n;
			slide_columns(columns.data(), leaving, source.words + (int64)y_end * source.stride,
				width);
		} else {
			update_columns<true>(columns.data(), leaving, width);
		}
	}
}

#endif

// The sliding pass in 16-bit lanes, for 2 <= n <= kLargestNarrowSide on AVX2: as
// sliding_vectors, the means of whole squares divided by one multiplication each.
void sliding_narrow(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y, int32 n,
	int32 first, int32 last)
{
	int32 width = max_x + 1;
	std::vector<uint16> columns(4 * (size_t)width, 0);
	int32 y_end = square_end(first, n, max_y);
	for (int32 y = first; y <= y_end; y++)
		narrow_add_row(columns.data(), source.words + (int64)y * source.stride, width);

	// Windows before x = fullWindows are n columns wide; the rest are cut at the right edge.
	int32 fullWindows = std::max(width - n + 1, 0);
	for (int32 y = first; y <= last; y++) {
		int32 rows = y_end - y + 1;
		uint32* out = target.words + (int64)y * target.stride;
		narrow_window_means(columns.data(), n, fullWindows, narrow_divider(rows * n), out);
		for (int32 x = fullWindows; x < width; x++)
			out[x] = narrow_cut_mean(columns.data(), x, width - x, (uint32)(rows * (width - x)));

		// Slide down: row y leaves the columns; row y + n enters while it is in the image.
		const uint32* leaving = source.words + (int64)y * source.stride;
		const uint32* entering = NULL;
		if (y + n <= max_y) {
			y_end = y + n;
			entering = source.words + (int64)y_end * source.stride;
		}
		narrow_slide_row(columns.data(), leaving, entering, width);
	}
}

// The sliding pass for kLargestNarrowSide < n <= kLargestWideSide on AVX2: column sums in
// 16-bit lanes, window sums in 32-bit ones, and the means of whole squares divided in vectors.
void sliding_wide(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y, int32 n,
	int32 first, int32 last)
{
	int32 width = max_x + 1;
	std::vector<uint16> columns(4 * (size_t)width, 0);
	int32 y_end = square_end(first, n, max_y);
	for (int32 y = first; y <= y_end; y++)
		narrow_add_row(columns.data(), source.words + (int64)y * source.stride, width);

	for (int32 y = first; y <= last; y++) {
		uint32* out = target.words + (int64)y * target.stride;
		wide_window_means(columns.data(), n, width, y_end - y + 1, out);

		const uint32* leaving = source.words + (int64)y * source.stride;
		const uint32* entering = NULL;
		if (y + n <= max_y) {
			y_end = y + n;
			entering = source.words + (int64)y_end * source.stride;
		}
		narrow_slide_row(columns.data(), leaving, entering, width);
	}
}

}  // namespace

void anti_dither_sliding(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y,
	int32 block_size)
{
	int32 n = effective_block_size(block_size, max_x, max_y);
	// Bands of output rows are independent once each has summed the columns of its first
	// square; bands of at least four squares' height keep that extra summing small.
	bool avx2 = cpu_has_avx2();
	auto band = [&](int32 first, int32 last) {
		if (avx2 && n >= 2 && n <= kLargestNarrowSide) {
			sliding_narrow(source, target, max_x, max_y, n, first, last);
			return;
		}
		if (avx2 && n > kLargestNarrowSide && n <= kLargestWideSide) {
			sliding_wide(source, target, max_x, max_y, n, first, last);
			return;
		}
#if defined(__SSE2__)
		if (n <= kLargestFloatBlock) {
			sliding_vectors(source, target, max_x, max_y, n, first, last);
			return;
		}
#endif
		if (n <= kLargestNarrowBlock)
			sliding_with<uint32>(source, target, max_x, max_y, n, first, last);
		else
			sliding_with<uint64>(source, target, max_x, max_y, n, first, last);
	};
	const int32 kSmallestBand = 64;
	int32 bandRows =
		(int32)std::min<int64>(std::max<int64>(kSmallestBand, 4 * (int64)n), INT32_MAX);
	run_row_bands(0, max_y, processor_count(), band, bandRows);
}

void anti_dither_sliding_plain(ConstPixelPlane source, PixelPlane target, int32 max_x, int32 max_y,
	int32 block_size)
{
	int32 n = effective_block_size(block_size, max_x, max_y);
	for (int32 y = 0; y <= max_y; y++) {
		int32 y1 = square_end(y, n, max_y);
		for (int32 x = 0; x <= max_x; x++) {
			int32 x1 = square_end(x, n, max_x);
			target.words[(int64)y * target.stride + x] =
				mean_word(rectangle_sums(source, x, x1, y, y1), rectangle_count(x, x1, y, y1));
		}
	}
}

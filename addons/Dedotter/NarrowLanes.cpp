#include "NarrowLanes.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace {

const uint32 kOpaque = 0xFF000000u;
const uint32 kLargestMultiplier = 0xFFFF;
const int32 kLanesPerPixel = 4;

// The four channel bytes of a pixel in 16-bit lanes of one 64-bit word, blue lowest.
inline uint64 pixel_lanes(const uint16* lanes, int32 x)
{
	uint64 word;
	std::memcpy(&word, lanes + kLanesPerPixel * x, sizeof word);
	return word;
}

inline uint32 lane(uint64 word, int32 index)
{
	return (uint32)(word >> (16 * index)) & 0xFFFF;
}

// The sum of pixel lanes x ... x + n - 1 in one 64-bit word: no lane carries into the next,
// since each holds the true sum of a square of at most kLargestNarrowSide² bytes.
inline uint64 window_lanes(const uint16* lanes, int32 x, int32 n)
{
	uint64 sum = 0;
	for (int32 i = 0; i < n; i++)
		sum += pixel_lanes(lanes, x + i);
	return sum;
}

__attribute__((target("avx2"))) inline __m256i load_lanes(const uint16* lanes, int32 x)
{
	return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + kLanesPerPixel * x));
}

__attribute__((target("avx2"))) inline void store_lanes(uint16* lanes, int32 x, __m256i value)
{
	_mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + kLanesPerPixel * x), value);
}

// Four pixels' channel bytes widened to 16-bit lanes, in pixel order.
__attribute__((target("avx2"))) inline __m256i widened_pixels(const uint32* words)
{
	return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
}

// The same for one pixel's lanes, added to or subtracted from lanes at x.
inline void add_pixel(uint16* lanes, int32 x, uint32 word, int32 sign)
{
	for (int32 i = 0; i < kLanesPerPixel; i++)
		lanes[kLanesPerPixel * x + i] += (uint16)(sign * (int32)((word >> (8 * i)) & 0xFF));
}

// The quotient lanes of the four windows of n pixels from x.
__attribute__((target("avx2"))) inline __m256i window_quotients(const uint16* lanes, int32 x,
	int32 n, __m256i addend, __m256i multiplier, __m128i shift)
{
	__m256i sums = load_lanes(lanes, x);
	for (int32 i = 1; i < n; i++)
		sums = _mm256_add_epi16(sums, load_lanes(lanes, x + i));
	__m256i high = _mm256_mulhi_epu16(_mm256_add_epi16(sums, addend), multiplier);
	return _mm256_srl_epi16(high, shift);
}

}  // namespace

NarrowDivider narrow_divider(int32 count)
{
	// The largest shift gives the smallest error; the multiplier must stay within 16 bits.
	uint64 c = (uint64)count;
	uint64 largestSum = 255 * c;
	for (int32 shift = 31; shift >= 16; shift--) {
		uint64 power = (uint64)1 << shift;
		uint64 multiplier = (power + c - 1) / c;
		// Rounded up by e = multiplier · c - 2^shift, the quotient of s is s / c plus
		// s · e / (c · 2^shift), which stays below the next whole number while s · e < 2^shift.
		if (multiplier <= kLargestMultiplier && (multiplier * c - power) * largestSum < power)
			return {0, (uint16)multiplier, shift};
	}
	// Otherwise rounded down, with s + 1 in place of s. For a count of 1 the multiplier
	// 2^16 - 1 at the shift 16 gives s for every s below 2^16.
	for (int32 shift = 31; shift > 16; shift--) {
		uint64 multiplier = ((uint64)1 << shift) / c;
		if (multiplier <= kLargestMultiplier)
			return {1, (uint16)multiplier, shift};
	}
	uint64 multiplier = std::min<uint64>(((uint64)1 << 16) / c, kLargestMultiplier);
	return {1, (uint16)multiplier, 16};
}

__attribute__((target("avx2"))) void narrow_add_row(uint16* lanes, const uint32* row, int32 width)
{
	int32 x = 0;
	for (; x + 4 <= width; x += 4)
		store_lanes(lanes, x, _mm256_add_epi16(load_lanes(lanes, x), widened_pixels(row + x)));
	for (; x < width; x++)
		add_pixel(lanes, x, row[x], 1);
}

__attribute__((target("avx2"))) void narrow_slide_row(uint16* lanes, const uint32* leaving,
	const uint32* entering, int32 width)
{
	int32 x = 0;
	if (entering == NULL) {
		for (; x + 4 <= width; x += 4) {
			store_lanes(lanes, x,
				_mm256_sub_epi16(load_lanes(lanes, x), widened_pixels(leaving + x)));
		}
		for (; x < width; x++)
			add_pixel(lanes, x, leaving[x], -1);
		return;
	}
	for (; x + 4 <= width; x += 4) {
		__m256i change =
			_mm256_sub_epi16(widened_pixels(entering + x), widened_pixels(leaving + x));
		store_lanes(lanes, x, _mm256_add_epi16(load_lanes(lanes, x), change));
	}
	for (; x < width; x++) {
		add_pixel(lanes, x, entering[x], 1);
		add_pixel(lanes, x, leaving[x], -1);
	}
}

__attribute__((target("avx2"))) void narrow_window_means(const uint16* lanes, int32 n, int32 count,
	const NarrowDivider& divider, uint32* out)
{
	const __m256i addend = _mm256_set1_epi16((int16)divider.addend);
	const __m256i multiplier = _mm256_set1_epi16((int16)divider.multiplier);
	const __m128i shift = _mm_cvtsi32_si128(divider.shift - 16);
	const __m256i opaque = _mm256_set1_epi32((int32)kOpaque);
	int32 x = 0;
	for (; x + 8 <= count; x += 8) {
		// The pack works within 128-bit halves, giving the pixel pairs in the order 0, 2, 1, 3.
		__m256i bytes =
			_mm256_packus_epi16(window_quotients(lanes, x, n, addend, multiplier, shift),
				window_quotients(lanes, x + 4, n, addend, multiplier, shift));
		bytes = _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0));
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(bytes, opaque));
	}
	for (; x < count; x++) {
		uint64 sums = window_lanes(lanes, x, n);
		out[x] = kOpaque | narrow_quotient(lane(sums, 2), divider) << 16
			| narrow_quotient(lane(sums, 1), divider) << 8
			| narrow_quotient(lane(sums, 0), divider);
	}
}

uint32 narrow_cut_mean(const uint16* lanes, int32 x, int32 n, uint32 count)
{
	uint64 sums = window_lanes(lanes, x, n);
	return kOpaque | (lane(sums, 2) / count) << 16 | (lane(sums, 1) / count) << 8
		| lane(sums, 0) / count;
}

namespace {

// A pixel's column lanes widened to 32 bits.
__attribute__((target("avx2"))) inline __m128i wide_column(const uint16* lanes, int32 x)
{
	return _mm_cvtepu16_epi32(
		_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes + kLanesPerPixel * x)));
}

// The quotient lanes of two pixels' sums. A sum s below 2^24 and the count c are exact as
// floats, and s times the rounded reciprocal of c lies within 255 · 2^-23 of s / c, so its
// truncation is floor(s / c) or one away from it; the product q · c, exact too, settles which.
__attribute__((target("avx2"))) inline __m256i wide_quotients(__m256i sums, __m256 count,
	__m256 reciprocal)
{
	__m256 s = _mm256_cvtepi32_ps(sums);
	__m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(s, reciprocal));
	__m256 product = _mm256_mul_ps(_mm256_cvtepi32_ps(q), count);
	// The masks are -1 where true: one too many is taken off, one too few added.
	__m256i over = _mm256_castps_si256(_mm256_cmp_ps(product, s, _CMP_GT_OQ));
	__m256i under =
		_mm256_castps_si256(_mm256_cmp_ps(_mm256_add_ps(product, count), s, _CMP_LE_OQ));
	return _mm256_sub_epi32(_mm256_add_epi32(q, over), under);
}

// Eight pixels' quotient lanes, two pixels a vector, as eight mean words, alpha 255.
__attribute__((target("avx2"))) inline __m256i mean_words_of(__m256i q01, __m256i q23, __m256i q45,
	__m256i q67)
{
	// Two packs leave the pixels in the order 0, 2, 4, 6, 1, 3, 5, 7.
	const __m256i pixelOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
	__m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q01, q23), _mm256_packs_epi32(q45, q67));
	return _mm256_or_si256(_mm256_permutevar8x32_epi32(bytes, pixelOrder),
		_mm256_set1_epi32((int32)kOpaque));
}

inline uint32 mean_word_of(const uint32* lanes, uint32 count)
{
	return kOpaque | (lanes[2] / count) << 16 | (lanes[1] / count) << 8 | lanes[0] / count;
}

// The window's next sum: the change is formed apart from the window, which then waits for one
// addition a pixel; left to itself the compiler adds and subtracts in turn, two.
__attribute__((target("avx2"))) inline __m128i slid_window(__m128i window, __m128i change)
{
	asm("" : "+x"(change));
	return _mm_add_epi32(window, change);
}

}  // namespace

__attribute__((target("avx2"))) void wide_window_sums(const uint16* lanes, int32 n, int32 width,
	uint32* sums)
{
	__m128i* windowAt = reinterpret_cast<__m128i*>(sums);
	__m128i window = _mm_setzero_si128();
	for (int32 x = 0; x < std::min(n, width); x++)
		window = _mm_add_epi32(window, wide_column(lanes, x));
	// Column x leaves the window; column x + n enters while it is in the image.
	int32 x = 0;
	for (; x + n < width; x++) {
		_mm_storeu_si128(windowAt + x, window);
		window =
			slid_window(window, _mm_sub_epi32(wide_column(lanes, x + n), wide_column(lanes, x)));
	}
	for (; x < width; x++) {
		_mm_storeu_si128(windowAt + x, window);
		window = _mm_sub_epi32(window, wide_column(lanes, x));
	}
}

uint32 wide_mean(const uint32* sums, uint32 count)
{
	return mean_word_of(sums, count);
}

__attribute__((target("avx2"))) void wide_window_means(const uint16* lanes, int32 n, int32 width,
	int32 rows, uint32* out)
{
	__m128i window = _mm_setzero_si128();
	for (int32 x = 0; x < std::min(n, width); x++)
		window = _mm_add_epi32(window, wide_column(lanes, x));
	// Whole windows, eight at a time: column x leaves, column x + n enters, up to the block
	// whose last step brings in the last column.
	const __m256 divisor = _mm256_set1_ps((float)(rows * n));
	const __m256 reciprocal = _mm256_set1_ps(1.0f / (float)(rows * n));
	int32 x = 0;
	for (; x + 8 + n <= width; x += 8) {
		__m128i sums[8];
#pragma GCC unroll 8
		for (int32 i = 0; i < 8; i++) {
			sums[i] = window;
			window = slid_window(window,
				_mm_sub_epi32(wide_column(lanes, x + i + n), wide_column(lanes, x + i)));
		}
		__m256i q[4];
#pragma GCC unroll 4
		for (int32 i = 0; i < 4; i++)
			q[i] =
				wide_quotients(_mm256_set_m128i(sums[2 * i + 1], sums[2 * i]), divisor, reciprocal);
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
			mean_words_of(q[0], q[1], q[2], q[3]));
	}
	// The rest one at a time, the windows cut at the right edge counting fewer columns.
	for (; x < width; x++) {
		uint32 sums[kLanesPerPixel];
		_mm_storeu_si128(reinterpret_cast<__m128i*>(sums), window);
		out[x] = mean_word_of(sums, (uint32)(rows * std::min(n, width - x)));
		__m128i change =
			_mm_sub_epi32(x + n < width ? wide_column(lanes, x + n) : _mm_setzero_si128(),
				wide_column(lanes, x));
		window = _mm_add_epi32(window, change);
	}
}

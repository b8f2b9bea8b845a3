#include "EdgeKernel.h"

#include <CpuFeatures.h>

#include <immintrin.h>

#include <initializer_list>

namespace {

// Blue, green and red of a pixel word in three 16-bit lanes (bits 0-15, 16-31 and 32-47) of
// one 64-bit word, so that the three channels are summed in one addition. A lane holds up to
// 65535: far more than the largest kernel value below.
inline uint64 spread_channels(uint32 word)
{
	return (uint64)(word & 0xFF) | ((uint64)(word & 0xFF00) << 8)
		| ((uint64)(word & 0xFF0000) << 16);
}

// The same value in each of the three lanes.
inline uint64 in_lanes(uint64 value)
{
	return value | (value << 16) | (value << 32);
}

inline uint32 clamped_level(uint64 lanes, int32 shift, int32 bias)
{
	int32 value = (int32)((lanes >> shift) & 0xFFFF) - bias;
	return value < 0 ? 0 : (value > 255 ? 255 : (uint32)value);
}

// Each lane holds a kernel value plus `bias` (which keeps it non-negative); the word gets the
// three values clamped to 0 ... 255 and the alpha byte of `alpha_word`.
inline uint32 clamped_word(uint64 lanes, int32 bias, uint32 alpha_word)
{
	return (alpha_word & 0xFF000000u) | (clamped_level(lanes, 32, bias) << 16)
		| (clamped_level(lanes, 16, bias) << 8) | clamped_level(lanes, 0, bias);
}

// 8 × c minus the eight neighbours is 9 × c minus the 3 × 3 box. Adding 9 × 255 before the
// subtraction keeps every lane between 0 and 18 × 255.
const int32 kEightNeighbourBias = 9 * 255;
// 4 × c minus four neighbours lies within ±4 × 255.
const int32 kFourNeighbourBias = 4 * 255;

// Four pixels at a time in 16-bit lanes (SSE2 is part of every x86-64 processor): each value
// 8 × c minus the eight neighbours lies within ±8 × 255, so the lanes hold it exactly, and the
// unsigned saturating pack clamps it to 0 ... 255 as the scalar form does. The alpha byte is
// the centre's, which is the layer pixel's own. Returns the first column not done.
int32 eight_neighbour_columns_sse2(const uint32* above, const uint32* centre, const uint32* below,
	int32 first, int32 last, uint32* row)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i alphaMask = _mm_set1_epi32((int32)0xFF000000u);
	auto load = [](const uint32* words) {
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
	};
	int32 x = first;
	for (; x + 3 <= last; x += 4) {
		// Frame columns x ... x + 5 hold the boxes of layer columns x ... x + 3.
		__m128i boxLow = zero;
		__m128i boxHigh = zero;
		for (const uint32* line : {above, centre, below}) {
			for (int32 dx = 0; dx < 3; dx++) {
				__m128i words = load(line + x + dx);
				boxLow = _mm_add_epi16(boxLow, _mm_unpacklo_epi8(words, zero));
				boxHigh = _mm_add_epi16(boxHigh, _mm_unpackhi_epi8(words, zero));
			}
		}
		__m128i middle = load(centre + x + 1);
		__m128i middleLow = _mm_unpacklo_epi8(middle, zero);
		__m128i middleHigh = _mm_unpackhi_epi8(middle, zero);
		// 9 × c minus the box is 8 × c minus the eight neighbours.
		__m128i low = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(middleLow, 3), middleLow), boxLow);
		__m128i high =
			_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(middleHigh, 3), middleHigh), boxHigh);
		__m128i levels = _mm_packus_epi16(low, high);
		__m128i words =
			_mm_or_si128(_mm_andnot_si128(alphaMask, levels), _mm_and_si128(alphaMask, middle));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), words);
	}
	return x;
}

// The same with eight pixels at a time on a processor with AVX2. Unpacking and packing work
// within each 128-bit half, and the pack puts every pixel back in its place.
__attribute__((target("avx2"))) int32 eight_neighbour_columns_avx2(const uint32* above,
	const uint32* centre, const uint32* below, int32 first, int32 last, uint32* row)
{
	const __m256i zero = _mm256_setzero_si256();
	const __m256i alphaMask = _mm256_set1_epi32((int32)0xFF000000u);
	int32 x = first;
	for (; x + 7 <= last; x += 8) {
		__m256i boxLow = zero;
		__m256i boxHigh = zero;
		for (const uint32* line : {above, centre, below}) {
			for (int32 dx = 0; dx < 3; dx++) {
				__m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x + dx));
				boxLow = _mm256_add_epi16(boxLow, _mm256_unpacklo_epi8(words, zero));
				boxHigh = _mm256_add_epi16(boxHigh, _mm256_unpackhi_epi8(words, zero));
			}
		}
		__m256i middle = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre + x + 1));
		__m256i middleLow = _mm256_unpacklo_epi8(middle, zero);
		__m256i middleHigh = _mm256_unpackhi_epi8(middle, zero);
		__m256i low =
			_mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(middleLow, 3), middleLow), boxLow);
		__m256i high =
			_mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(middleHigh, 3), middleHigh),
				boxHigh);
		__m256i levels = _mm256_packus_epi16(low, high);
		__m256i words = _mm256_or_si256(_mm256_andnot_si256(alphaMask, levels),
			_mm256_and_si256(alphaMask, middle));
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), words);
	}
	return x;
}

}  // namespace

void eight_neighbour_row(const FramedRows& rows, int32 first, int32 last, uint32* row)
{
	const uint32* above = rows.above;
	const uint32* centre = rows.centre;
	const uint32* below = rows.below;
	if (cpu_has_avx2())
		first = eight_neighbour_columns_avx2(above, centre, below, first, last, row);
	first = eight_neighbour_columns_sse2(above, centre, below, first, last, row);
	if (first > last)
		return;
	auto column_sum = [&](int32 k) {
		return spread_channels(above[k]) + spread_channels(centre[k]) + spread_channels(below[k]);
	};
	const uint64 bias = in_lanes(kEightNeighbourBias);

	// Layer column x is frame column x + 1; the box spans frame columns x ... x + 2, whose
	// column sums slide along the row.
	uint64 leftSum = column_sum(first);
	uint64 middleSum = column_sum(first + 1);
	for (int32 x = first; x <= last; x++) {
		uint64 rightSum = column_sum(x + 2);
		uint64 box = leftSum + middleSum + rightSum;
		uint64 nine = 9 * spread_channels(centre[x + 1]);
		row[x] = clamped_word(nine + bias - box, kEightNeighbourBias, row[x]);
		leftSum = middleSum;
		middleSum = rightSum;
	}
}

uint32 four_neighbour_pixel(const FramedRows& rows, int32 x, uint32 word)
{
	const uint32* centre = rows.centre + x + 1;
	uint64 neighbours = spread_channels(rows.above[x + 1]) + spread_channels(rows.below[x + 1])
		+ spread_channels(centre[-1]) + spread_channels(centre[1]);
	uint64 four = 4 * spread_channels(*centre);
	return clamped_word(four + in_lanes(kFourNeighbourBias) - neighbours, kFourNeighbourBias, word);
}

// The Gaussian blur: every row filtered, then every column, with the same fixed-point kernel,
// on the calling thread or on worker threads. Rows are streamed: each image row is filtered
// into a small ring of filtered rows, and each output row is summed from the ring's rows and
// written back in place as soon as the rows it needs are there. On threads, each band of rows
// first filters the rows its neighbours read from it, once, then blurs its own rows in the
// same pass. The bits are those of filtering the rows into a turned copy and the copy's rows
// back (tests compare the two).
#include <ImageProcessingLibrary.h>

#include <BandThreads.h>
#include <CpuFeatures.h>
#include <GaussianKernel.h>

#include "ImageGeometry.h"

#include <OS.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// A blur runs on at most this many threads, each taking a few bands in turn.
const int32 kMostThreads = 8;
const int32 kBandsPerThread = 2;
const int32 kSmallestBandRows = 32;
const char* const kFilterThreadName = "filter_1d_thread";

const int32 kFixedPointShift = 15;  // weights are in units of 1/32768
// Column sums in vectors take kernels up to this radius whose weights are all below 2^15;
// others are summed pixel by pixel.
const int32 kLargestVectorRadius = 64;
const int32 kPairedWeightLimit = 1 << 15;
// Column sums in vectors are formed for this many pixels at a time.
const int32 kColumnBlock = 16;
// How many pixels ahead the column sums ask for the rows' lines.
const int32 kPrefetchDistance = 32;

ImageGeometry blur_geometry(const BBitmap* bitmap)
{
	return image_geometry(bitmap, [](float extent) { return (int64)std::ceil((double)extent); });
}

// What every band of one blur shares, read-only while the threads run.
struct BlurJob {
	uint32* bits;
	int32 width;
	int32 height;
	int32* kernel;  // the centre weight
	int32 radius;
	bool vectorColumns;  // column sums may take the paired vector form
};

// True when the kernel is symmetric with every weight in 0 .. 2^15 - 1, so that two taps of
// column sums pair in one signed 16-bit multiply-add.
bool suits_vector_columns(const int32* kernel, int32 radius)
{
	if (radius > kLargestVectorRadius)
		return false;
	for (int32 j = 0; j <= radius; j++) {
		if (kernel[j] < 0 || kernel[j] >= kPairedWeightLimit || kernel[j] != kernel[-j])
			return false;
	}
	return true;
}

// Sets every word whose alpha is 0 to 0, four at a time where the machine has vectors.
void clear_transparent(uint32* words, int32 count)
{
	int32 x = 0;
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	for (; x + 4 <= count; x += 4) {
		__m128i* at = reinterpret_cast<__m128i*>(words + x);
		__m128i v = _mm_loadu_si128(at);
		__m128i transparent = _mm_cmpeq_epi32(_mm_srli_epi32(v, 24), zero);
		_mm_storeu_si128(at, _mm_andnot_si128(transparent, v));
	}
#endif
	for (; x < count; x++)
		words[x] = (words[x] >> 24) != 0 ? words[x] : 0;
}

// One output pixel from filtered rows: weight (row, tap) sums, floored by 2^15, low bytes kept.
// The sums are kept modulo 2^32 like the engine's plain form.
uint32 column_pixel(const uint32* const* rows, int32 x, const int32* kernel, int32 radius)
{
	uint32 sums[4] = {0, 0, 0, 0};
	for (int32 j = -radius; j <= radius; j++) {
		uint32 word = rows[j][x];
		for (int32 c = 0; c < 4; c++)
			sums[c] += (uint32)kernel[j] * ((word >> (8 * c)) & 0xFF);
	}
	uint32 word = 0;
	for (int32 c = 0; c < 4; c++)
		word |= ((sums[c] >> kFixedPointShift) & 0xFF) << (8 * c);
	return word;
}

#if defined(__SSE2__)

#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The channel lanes of 4 pixels of a filtered row, 16 bits each.
AVX2_INLINE __m256i row_lanes(const uint32* row)
{
	return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
}

// Adds k[j] x first + k[j + 1] x second, lane by lane, to the 32-bit sums of 4 pixels: the
// lanes of both taps interleaved within each 128-bit half, then one multiply-add.
AVX2_INLINE void add_tap_pair(__m256i& low, __m256i& high, __m256i first, __m256i second,
	__m256i weights)
{
	low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), weights));
	high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), weights));
}

// The filtered words of 4 pixels from the 32-bit sums: floored by 2^15, low bytes kept.
// Packing undoes the interleaving within each half; the halves hold pixels 0-1 and 2-3.
AVX2_INLINE void store_sums(uint32* out, __m256i low, __m256i high)
{
	const __m256i byteMask = _mm256_set1_epi32(0xFF);
	low = _mm256_and_si256(_mm256_srli_epi32(low, kFixedPointShift), byteMask);
	high = _mm256_and_si256(_mm256_srli_epi32(high, kFixedPointShift), byteMask);
	__m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(low, high), _mm256_setzero_si256());
	bytes = _mm256_permute4x64_epi64(bytes, 0x08);
	_mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

// The rows of one pair of taps, j and j + 1, each a row below and a row above the centre;
// for j = 0 the centre row alone, for a missing j + 1 nothing.
struct TapPairRows {
	const uint32* firstBelow;
	const uint32* firstAbove;   // NULL for the centre
	const uint32* secondBelow;  // NULL when the pair has one tap
	const uint32* secondAbove;
};

// Sums one pair of taps into 4 pixels' sums. Mirrored rows are added in 16 bits (at most 510).
AVX2_INLINE void add_rows_of_pair(__m256i& low, __m256i& high, const TapPairRows& rows, int32 x,
	__m256i weights)
{
	__m256i first = row_lanes(rows.firstBelow + x);
	if (rows.firstAbove != nullptr)
		first = _mm256_add_epi16(first, row_lanes(rows.firstAbove + x));
	__m256i second = _mm256_setzero_si256();
	if (rows.secondBelow != nullptr)
		second = _mm256_add_epi16(row_lanes(rows.secondBelow + x), row_lanes(rows.secondAbove + x));
	add_tap_pair(low, high, first, second, weights);
}

// Asks for the lines of a pair's rows some blocks ahead of their use: each load instruction
// of the column sums reads many rows in turn, which the processor's own prefetching does not
// follow.
AVX2_INLINE void prefetch_pair(const TapPairRows& rows, int32 x)
{
	for (const uint32* row :
		{rows.firstBelow, rows.firstAbove, rows.secondBelow, rows.secondAbove}) {
		if (row != nullptr)
			_mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T0);
	}
}

// Column sums for kColumnBlock pixels at a time (a whole cache line of every row is used
// while it is loaded), with mirrored rows added in 16 bits and taps j and j + 1 paired in one
// multiply-add, as in the engine's paired row form: both factors fit signed 16 bits and a
// whole sum is at most 255 x 32768 < 2^31, so every sum is the plain one. Returns the number
// of pixels done, a multiple of kColumnBlock.
__attribute__((target("avx2"))) int32 column_pixels_avx2(const uint32* const* rows, uint32* out,
	int32 width, const int32* kernel, int32 radius)
{
	const int32 pairs = radius / 2 + 1;  // taps 0 and 1, 2 and 3, ...; a missing last tap is 0
	__m256i weights[kLargestVectorRadius / 2 + 1];
	TapPairRows pairRows[kLargestVectorRadius / 2 + 1];
	for (int32 p = 0; p < pairs; p++) {
		int32 j = 2 * p;
		bool hasSecond = j + 1 <= radius;
		uint32 second = hasSecond ? (uint32)kernel[j + 1] : 0;
		weights[p] = _mm256_set1_epi32((int)((uint32)kernel[j] | second << 16));
		pairRows[p] = {rows[j], j == 0 ? nullptr : rows[-j], hasSecond ? rows[j + 1] : nullptr,
			hasSecond ? rows[-(j + 1)] : nullptr};
	}
	static_assert(kColumnBlock == 16, "four groups of 4 pixels");
	int32 x = 0;
	for (; x + kColumnBlock <= width; x += kColumnBlock) {
		__m256i low0 = _mm256_setzero_si256(), high0 = low0, low1 = low0, high1 = low0;
		__m256i low2 = low0, high2 = low0, low3 = low0, high3 = low0;
		for (int32 p = 0; p < pairs; p++) {
			prefetch_pair(pairRows[p], x + kPrefetchDistance);
			add_rows_of_pair(low0, high0, pairRows[p], x, weights[p]);
			add_rows_of_pair(low1, high1, pairRows[p], x + 4, weights[p]);
			add_rows_of_pair(low2, high2, pairRows[p], x + 8, weights[p]);
			add_rows_of_pair(low3, high3, pairRows[p], x + 12, weights[p]);
		}
		store_sums(out + x, low0, high0);
		store_sums(out + x + 4, low1, high1);
		store_sums(out + x + 8, low2, high2);
		store_sums(out + x + 12, low3, high3);
	}
	return x;
}

// The paired column sums in SSE2, for machines without AVX2 and for the pixels that the
// 16-pixel blocks leave: the same 16-bit lanes, pairs and multiply-adds as the AVX2 form, so
// the same sums, 2 pixels a vector.
inline __m128i row_lanes_sse2(const uint32* row)
{
	return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
		_mm_setzero_si128());
}

inline void add_rows_of_pair_sse2(__m128i& low, __m128i& high, const TapPairRows& rows, int32 x,
	__m128i weights)
{
	__m128i first = row_lanes_sse2(rows.firstBelow + x);
	if (rows.firstAbove != nullptr)
		first = _mm_add_epi16(first, row_lanes_sse2(rows.firstAbove + x));
	__m128i second = _mm_setzero_si128();
	if (rows.secondBelow != nullptr) {
		second = _mm_add_epi16(row_lanes_sse2(rows.secondBelow + x),
			row_lanes_sse2(rows.secondAbove + x));
	}
	low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(first, second), weights));
	high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(first, second), weights));
}

inline void store_sums_sse2(uint32* out, __m128i low, __m128i high)
{
	const __m128i byteMask = _mm_set1_epi32(0xFF);
	low = _mm_and_si128(_mm_srli_epi32(low, kFixedPointShift), byteMask);
	high = _mm_and_si128(_mm_srli_epi32(high, kFixedPointShift), byteMask);
	__m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
	_mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
}

// Pixels from `first` on, 4 at a time (two vectors of 2); returns the end of the pixels done.
int32 column_pixels_sse2(const uint32* const* rows, uint32* out, int32 first, int32 width,
	const int32* kernel, int32 radius)
{
	const int32 pairs = radius / 2 + 1;
	__m128i weights[kLargestVectorRadius / 2 + 1];
	TapPairRows pairRows[kLargestVectorRadius / 2 + 1];
	for (int32 p = 0; p < pairs; p++) {
		int32 j = 2 * p;
		bool hasSecond = j + 1 <= radius;
		uint32 second = hasSecond ? (uint32)kernel[j + 1] : 0;
		weights[p] = _mm_set1_epi32((int)((uint32)kernel[j] | second << 16));
		pairRows[p] = {rows[j], j == 0 ? nullptr : rows[-j], hasSecond ? rows[j + 1] : nullptr,
			hasSecond ? rows[-(j + 1)] : nullptr};
	}
	int32 x = first;
	for (; x + 4 <= width; x += 4) {
		__m128i low0 = _mm_setzero_si128(), high0 = low0, low1 = low0, high1 = low0;
		for (int32 p = 0; p < pairs; p++) {
			add_rows_of_pair_sse2(low0, high0, pairRows[p], x, weights[p]);
			add_rows_of_pair_sse2(low1, high1, pairRows[p], x + 2, weights[p]);
		}
		store_sums_sse2(out + x, low0, high0);
		store_sums_sse2(out + x + 2, low1, high1);
	}
	return x;
}

#define AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni")))
#define AVX512_INLINE AVX512_TARGET __attribute__((always_inline)) inline

// The channel lanes of 8 pixels, 16 bits each.
AVX512_INLINE __m512i lanes_of_eight(const uint32* words)
{
	return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)));
}

// Adds k[j] x first + k[j + 1] x second, lane by lane, to the 32-bit sums of 8 pixels: the
// lanes of both taps interleaved within each 128-bit quarter, then one multiply-accumulate.
AVX512_INLINE void add_tap_pair_512(__m512i& low, __m512i& high, __m512i first, __m512i second,
	__m512i weights)
{
	low = _mm512_dpwssd_epi32(low, _mm512_unpacklo_epi16(first, second), weights);
	high = _mm512_dpwssd_epi32(high, _mm512_unpackhi_epi16(first, second), weights);
}

// The filtered words of 8 pixels from their 32-bit sums: floored by 2^15, low bytes kept.
// Packing undoes the interleaving within each quarter, which then holds pixels 2q and 2q + 1.
AVX512_INLINE __m256i words_of_sums_512(__m512i low, __m512i high)
{
	// The zero-masked forms with every lane kept, which leave no lane undefined.
	const __mmask16 allDwords = 0xFFFF;
	const __m512i byteMask = _mm512_set1_epi32(0xFF);
	low = _mm512_and_si512(_mm512_maskz_srli_epi32(allDwords, low, kFixedPointShift), byteMask);
	high = _mm512_and_si512(_mm512_maskz_srli_epi32(allDwords, high, kFixedPointShift), byteMask);
	return _mm512_maskz_cvtepi16_epi8(0xFFFFFFFF, _mm512_packs_epi32(low, high));
}

AVX512_INLINE void add_rows_of_pair_512(__m512i& low, __m512i& high, const TapPairRows& rows,
	int32 x, __m512i weights)
{
	__m512i first = lanes_of_eight(rows.firstBelow + x);
	if (rows.firstAbove != nullptr)
		first = _mm512_add_epi16(first, lanes_of_eight(rows.firstAbove + x));
	__m512i second = _mm512_setzero_si512();
	if (rows.secondBelow != nullptr) {
		second = _mm512_add_epi16(lanes_of_eight(rows.secondBelow + x),
			lanes_of_eight(rows.secondAbove + x));
	}
	add_tap_pair_512(low, high, first, second, weights);
}

// The weights of taps 2p and 2p + 1 in the two halves of every 32-bit lane; returns the count
// of pairs (a missing last tap weighs 0).
AVX512_INLINE int32 paired_weights_512(const int32* kernel, int32 radius, __m512i* weights)
{
	const int32 pairs = radius / 2 + 1;
	for (int32 p = 0; p < pairs; p++) {
		int32 j = 2 * p;
		uint32 second = j + 1 <= radius ? (uint32)kernel[j + 1] : 0;
		weights[p] = _mm512_set1_epi32((int)((uint32)kernel[j] | second << 16));
	}
	return pairs;
}

// The column sums of column_pixels_avx2 on 512-bit vectors, kColumnBlock512 pixels at a time
// (two cache lines of every row), each pair of taps in one multiply-accumulate. Returns the
// number of pixels done, a multiple of kColumnBlock512.
const int32 kColumnBlock512 = 32;

AVX512_TARGET int32 column_pixels_avx512(const uint32* const* rows, uint32* out, int32 width,
	const int32* kernel, int32 radius)
{
	__m512i weights[kLargestVectorRadius / 2 + 1];
	const int32 pairs = paired_weights_512(kernel, radius, weights);
	TapPairRows pairRows[kLargestVectorRadius / 2 + 1];
	for (int32 p = 0; p < pairs; p++) {
		int32 j = 2 * p;
		bool hasSecond = j + 1 <= radius;
		pairRows[p] = {rows[j], j == 0 ? nullptr : rows[-j], hasSecond ? rows[j + 1] : nullptr,
			hasSecond ? rows[-(j + 1)] : nullptr};
	}
	static_assert(kColumnBlock512 == 32, "four groups of 8 pixels");
	int32 x = 0;
	for (; x + kColumnBlock512 <= width; x += kColumnBlock512) {
		__m512i low0 = _mm512_setzero_si512(), high0 = low0, low1 = low0, high1 = low0;
		__m512i low2 = low0, high2 = low0, low3 = low0, high3 = low0;
		for (int32 p = 0; p < pairs; p++) {
			prefetch_pair(pairRows[p], x + 2 * kPrefetchDistance);
			add_rows_of_pair_512(low0, high0, pairRows[p], x, weights[p]);
			add_rows_of_pair_512(low1, high1, pairRows[p], x + 8, weights[p]);
			add_rows_of_pair_512(low2, high2, pairRows[p], x + 16, weights[p]);
			add_rows_of_pair_512(low3, high3, pairRows[p], x + 24, weights[p]);
		}
		__m256i* target = reinterpret_cast<__m256i*>(out + x);
		_mm256_storeu_si256(target, words_of_sums_512(low0, high0));
		_mm256_storeu_si256(target + 1, words_of_sums_512(low1, high1));
		_mm256_storeu_si256(target + 2, words_of_sums_512(low2, high2));
		_mm256_storeu_si256(target + 3, words_of_sums_512(low3, high3));
	}
	return x;
}

// The row pass on 512-bit vectors: `line` holds the row's words with `radius` copies of its
// end pixels on either side and transparent words already 0, and kRowSlack512 more words past
// its end (read, and their sums thrown away). The lanes of a chunk of pixels are unpacked once to the stack;
// each tap's lanes are then the centre's, or the sum of the mirrored pixels' (at most 510),
// and taps j and j + 1 share one multiply-accumulate, as in the column sums. Filtered words
// whose alpha is 0 are written as 0.
const int32 kRowBlock512 = 8;
const int32 kRowChunk512 = 256;
const int32 kRowSlack512 = 2 * kRowBlock512;

AVX512_TARGET void filter_row_avx512(const uint32* line, uint32* out, int32 width,
	const int32* kernel, int32 radius)
{
	__m512i weights[kLargestVectorRadius / 2 + 1];
	const int32 pairs = paired_weights_512(kernel, radius, weights);
	alignas(64) uint16 lanes[(kRowChunk512 + 2 * kLargestVectorRadius + 2 * kRowBlock512) * 4];
	const __m256i zero = _mm256_setzero_si256();
	for (int32 start = 0; start < width; start += kRowChunk512) {
		int32 pixels = std::min(kRowChunk512, width - start);
		int32 blocks = (pixels + kRowBlock512 - 1) / kRowBlock512;
		int32 windowBlocks = (blocks * kRowBlock512 + 2 * radius + kRowBlock512 - 1) / kRowBlock512;
		const uint32* window = line + start;  // the first word is pixel start - radius
		for (int32 b = 0; b < windowBlocks; b++) {
			_mm512_store_si512(reinterpret_cast<__m512i*>(lanes) + b,
				lanes_of_eight(window + b * kRowBlock512));
		}
		const uint16* centre = lanes + 4 * radius;
		for (int32 b = 0; b < blocks; b++) {
			const uint16* at = centre + 4 * kRowBlock512 * b;
			__m512i low = _mm512_setzero_si512(), high = low;
			for (int32 p = 0; p < pairs; p++) {
				int32 j = 2 * p;
				__m512i first = _mm512_loadu_si512(at + 4 * j);
				if (j > 0)
					first = _mm512_add_epi16(first, _mm512_loadu_si512(at - 4 * j));
				__m512i second = _mm512_setzero_si512();
				if (j + 1 <= radius) {
					second = _mm512_add_epi16(_mm512_loadu_si512(at + 4 * (j + 1)),
						_mm512_loadu_si512(at - 4 * (j + 1)));
				}
				add_tap_pair_512(low, high, first, second, weights[p]);
			}
			__m256i words = words_of_sums_512(low, high);
			__m256i transparent = _mm256_cmpeq_epi32(_mm256_srli_epi32(words, 24), zero);
			words = _mm256_andnot_si256(transparent, words);
			int32 x = start + b * kRowBlock512;
			if (x + kRowBlock512 <= width) {
				_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), words);
			} else {
				__mmask8 kept = (__mmask8)((1u << (width - x)) - 1);
				_mm256_mask_storeu_epi32(out + x, kept, words);
			}
		}
	}
}

// The paired column sums as far as vectors go: 32-pixel blocks on AVX-512 or 16-pixel blocks
// on AVX2, then pairs of pixels.
int32 column_pixels_paired(const uint32* const* rows, uint32* out, int32 width, const int32* kernel,
	int32 radius)
{
	int32 done = cpu_has_avx512_vnni() ? column_pixels_avx512(rows, out, width, kernel, radius)
		: cpu_has_avx2()               ? column_pixels_avx2(rows, out, width, kernel, radius)
									   : 0;
	return column_pixels_sse2(rows, out, done, width, kernel, radius);
}

#else

const int32 kRowSlack512 = 0;

int32 column_pixels_paired(const uint32* const*, uint32*, int32, const int32*, int32)
{
	return 0;
}

void filter_row_avx512(const uint32*, uint32*, int32, const int32*, int32) {}

#endif

// Filters one image row (edges extended by repetition) and clears every filtered pixel whose
// alpha is 0: the column pass adds neither colour nor alpha from such a pixel, so a word of 0
// stands for it exactly. The row pass is the blur's own on AVX-512, else the engine's row
// convolution; both give the engine's sums.
class RowFilter {
public:
	explicit RowFilter(const BlurJob& job)
		: fJob(job),
		  fWide(job.vectorColumns && cpu_has_avx512_vnni()),
		  fLine(new uint32[(size_t)job.width + 2 * (size_t)job.radius + kRowSlack512])
	{
	}

	void Filter(int32 row, uint32* out) const
	{
		const uint32* pixels = fJob.bits + (int64)row * fJob.width;
		int32 width = fJob.width, radius = fJob.radius;
		uint32* line = fLine.get();
		std::fill(line, line + radius, pixels[0]);
		std::memcpy(line + radius, pixels, (size_t)width * sizeof(uint32));
		std::fill(line + radius + width, line + 2 * radius + width + kRowSlack512,
			pixels[width - 1]);
		if (fWide) {
			clear_transparent(line, 2 * radius + width + kRowSlack512);
			filter_row_avx512(line, out, width, fJob.kernel, radius);
			return;
		}
		ImageProcessingLibrary::convolve_1d_fixed(line + radius, out, width, fJob.kernel, radius);
		clear_transparent(out, width);
	}

private:
	const BlurJob& fJob;
	bool fWide;  // the 512-bit row pass
	std::unique_ptr<uint32[]> fLine;
};

// The state of a band's edge rows, which its neighbours read: filtered once, by whichever
// thread gets to them first, before the band writes any of its rows.
enum EdgeState { kEdgesWaiting = 0, kEdgesFiltering = 1, kEdgesReady = 2 };

class BandRows;

// What the bands of one threaded blur share: every band, and a latch for their edge rows.
struct BandSet {
	std::vector<std::unique_ptr<BandRows>> bands;
	std::mutex lock;
	std::condition_variable edgesReady;
};

// The filtered rows one band reads: its own rows, filtered as the band goes down, in a ring;
// its first and last `radius` rows, which the neighbouring bands read too, filtered before it
// writes anything and kept apart (its edges); and the edges of its neighbours. A band with
// neighbours has at least 2 × radius + 1 rows, so its edges do not overlap and a neighbour's
// edge holds every row of that neighbour that the band reads. Every buffer is made before any
// row is written, so that a thread never fails to allocate in the middle of the image.
class BandRows {
public:
	BandRows(const BlurJob& job, int32 first, int32 last, bool above, bool below)
		: fJob(job),
		  fFirst(first),
		  fLast(last),
		  fTopEdge(above ? job.radius : 0),
		  fBottomEdge(below ? job.radius : 0),
		  fRingRows(std::min(2 * job.radius + 1, last - first + 1)),
		  fFilter(job),
		  fEdges(new uint32[(size_t)(fTopEdge + fBottomEdge) * job.width]),
		  fRing(new uint32[(size_t)fRingRows * job.width]),
		  fTaps(2 * (size_t)job.radius + 1)
	{
	}

	// Blurs the band's rows in place, after its edges and its neighbours' edges are filtered
	// (each by this thread unless another is at it or has done it). Output row y is written
	// once the filtered rows up to y + radius are there, so every source row of the band has
	// been read before it is overwritten.
	void Blur(BandSet* set, int32 index)
	{
		if (set != nullptr) {
			FilterEdgesOnce(set);
			if (index > 0)
				set->bands[index - 1]->FilterEdgesOnce(set);
			if (index + 1 < (int32)set->bands.size())
				set->bands[index + 1]->FilterEdgesOnce(set);
		}
		const BandRows* above = set != nullptr && index > 0 ? set->bands[index - 1].get() : nullptr;
		const BandRows* below = set != nullptr && index + 1 < (int32)set->bands.size()
			? set->bands[index + 1].get()
			: nullptr;
		int32 radius = fJob.radius;
		std::vector<const uint32*>& taps = fTaps;
		const uint32* const* centre = taps.data() + radius;
		int32 next = fFirst;  // the next band row to filter into the ring
		for (int32 y = fFirst; y <= fLast; y++) {
			for (; next <= std::min(y + radius, fLast); next++) {
				if (!IsEdgeRow(next))
					fFilter.Filter(next, RingRow(next));
			}
			for (int32 j = -radius; j <= radius; j++) {
				int32 row = std::clamp(y + j, 0, fJob.height - 1);
				taps[j + radius] = row < fFirst ? above->EdgeRow(row)
					: row > fLast               ? below->EdgeRow(row)
					: IsEdgeRow(row)            ? EdgeRow(row)
												: RingRow(row);
			}
			SumColumns(centre, fJob.bits + (int64)y * fJob.width);
		}
	}

private:
	// Filters the band's edges unless another thread has done it or is at it, and waits
	// for them. No buffer is allocated here, so nothing can stop a thread half way.
	void FilterEdgesOnce(BandSet* set)
	{
		int expected = kEdgesWaiting;
		if (fEdgeState.compare_exchange_strong(expected, kEdgesFiltering)) {
			for (int32 row = fFirst; row < fFirst + fTopEdge; row++)
				fFilter.Filter(row, EdgeRow(row));
			for (int32 row = fLast - fBottomEdge + 1; row <= fLast; row++)
				fFilter.Filter(row, EdgeRow(row));
			{
				std::lock_guard<std::mutex> guard(set->lock);
				fEdgeState.store(kEdgesReady);
			}
			set->edgesReady.notify_all();
			return;
		}
		std::unique_lock<std::mutex> guard(set->lock);
		set->edgesReady.wait(guard, [this] { return fEdgeState.load() == kEdgesReady; });
	}

	bool IsEdgeRow(int32 row) const { return row < fFirst + fTopEdge || row > fLast - fBottomEdge; }
	const uint32* EdgeRow(int32 row) const { return const_cast<BandRows*>(this)->EdgeRow(row); }
	uint32* EdgeRow(int32 row)
	{
		int32 index =
			row < fFirst + fTopEdge ? row - fFirst : fTopEdge + (row - (fLast - fBottomEdge + 1));
		return fEdges.get() + (size_t)index * fJob.width;
	}
	uint32* RingRow(int32 row)
	{
		return fRing.get() + (size_t)((row - fFirst) % fRingRows) * fJob.width;
	}

	void SumColumns(const uint32* const* centre, uint32* out) const
	{
		int32 x = 0;
		if (fJob.vectorColumns)
			x = column_pixels_paired(centre, out, fJob.width, fJob.kernel, fJob.radius);
		for (; x < fJob.width; x++)
			out[x] = column_pixel(centre, x, fJob.kernel, fJob.radius);
	}

	const BlurJob& fJob;
	int32 fFirst, fLast;
	int32 fTopEdge, fBottomEdge;  // rows in each edge: the radius, or 0 without a neighbour
	int32 fRingRows;
	RowFilter fFilter;
	// Left uninitialized: every row is filtered before it is read, and the pages are first
	// touched by the thread that fills them.
	std::unique_ptr<uint32[]> fEdges;
	std::unique_ptr<uint32[]> fRing;
	std::vector<const uint32*> fTaps;
	std::atomic<int> fEdgeState{kEdgesWaiting};
};

BlurJob blur_job(const ImageGeometry& image, GaussianKernel& kernel)
{
	return {image.bits, image.width, image.height, kernel.FixedCentre(), kernel.radius,
		suits_vector_columns(kernel.FixedCentre(), kernel.radius)};
}

}  // namespace

int32 ImageProcessingLibrary::gaussian_blur(BBitmap* bitmap, float radius)
{
	ImageGeometry image = blur_geometry(bitmap);
	if (!(radius > 0) || !image.IsUsable())
		return 0;
	GaussianKernel kernel = make_gaussian_kernel(radius);
	BlurJob job = blur_job(image, kernel);
	// One band, the whole image: it has no neighbours, and all its buffers are made before
	// the first row is written.
	BandRows band(job, 0, image.height - 1, false, false);
	band.Blur(nullptr, 0);
	return 0;
}

int32 ImageProcessingLibrary::gaussian_blur(BBitmap* bitmap, float radius, int32 thread_count)
{
	ImageGeometry image = blur_geometry(bitmap);
	if (!(radius > 0) || !image.IsUsable() || thread_count < 1)
		return 0;
	int32 threads = std::min(thread_count, kMostThreads);
	GaussianKernel kernel = make_gaussian_kernel(radius);
	BlurJob job = blur_job(image, kernel);
	// Bands of at least 2 × radius + 1 rows (and kSmallestBandRows), a few per thread so
	// that a thread held up by the system leaves its share to the others.
	int32 smallest = std::max(2 * job.radius + 1, kSmallestBandRows);
	int32 count = std::clamp(image.height / smallest, 1, kBandsPerThread * threads);
	BandSet set;
	for (int32 band = 0; band < count; band++) {
		int32 first = band_first_row(0, image.height - 1, count, band);
		int32 last = band_first_row(0, image.height - 1, count, band + 1) - 1;
		set.bands.push_back(
			std::make_unique<BandRows>(job, first, last, band > 0, band + 1 < count));
	}
	// A band whose thread cannot be started is done by one that did start.
	BandThreads threadsOfBlur(std::min(threads, count), kFilterThreadName);
	threadsOfBlur.Run(count, [&set](int32 band) { set.bands[band]->Blur(&set, band); });
	return 0;
}

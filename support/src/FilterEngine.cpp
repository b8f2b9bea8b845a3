// The separable filter engine: one-row convolutions and the band filters that write their
// result turned by a quarter turn.
#include <ImageProcessingLibrary.h>

#include <CpuFeatures.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HAVE_X86_TARGETS 1
#endif

namespace {

const int32 kFixedPointShift = 15;  // weights are in units of 1/32768

// The fast convolution works on chunks of this many output pixels, with the inputs of a chunk
// unpacked to 16-bit lanes on the stack; kernels wider than kLargestFastRadius, or with
// weights outside 0..65535, take the plain loop.
const int32 kChunkPixels = 256;
const int32 kLargestFastRadius = 64;

// Rows filtered before their results are written out, so that the turned writes fill whole
// runs of neighbouring target words (16 words, a 64-byte cache line) instead of one word per
// target row.
const int32 kRowsPerBlock = 16;

inline uint32 channel(uint32 word, int32 index)
{
	return (word >> (8 * index)) & 0xFF;
}

// The plain form: four sums per output pixel, colour only from pixels whose alpha is not 0.
// The sums are kept modulo 2^32: bits 15..22, the only ones kept, are those of the signed sums.
void convolve_fixed_plain(const uint32* source, uint32* target, int32 count, const int32* kernel,
	int32 radius)
{
	for (int32 i = 0; i < count; i++) {
		uint32 sums[4] = {0, 0, 0, 0};
		for (int32 j = -radius; j <= radius; j++) {
			uint32 pixel = source[i + j];
			uint32 weight = (uint32)kernel[j];
			sums[3] += weight * channel(pixel, 3);
			if (channel(pixel, 3) != 0) {
				for (int32 c = 0; c < 3; c++)
					sums[c] += weight * channel(pixel, c);
			}
		}
		uint32 word = 0;
		for (int32 c = 0; c < 4; c++)
			word |= ((sums[c] >> kFixedPointShift) & 0xFF) << (8 * c);
		target[i] = word;
	}
}

// Unpacks `pixels` words into four 16-bit lanes each, channel c of pixel t at lane 4t + c; a
// pixel with alpha 0 becomes four zero lanes.
void unpack_lanes(const uint32* words, uint16* lanes, int32 pixels)
{
	int32 t = 0;
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	for (; t + 4 <= pixels; t += 4) {
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + t));
		__m128i transparent = _mm_cmpeq_epi32(_mm_srli_epi32(v, 24), zero);
		v = _mm_andnot_si128(transparent, v);
		__m128i* out = reinterpret_cast<__m128i*>(lanes + 4 * t);
		_mm_storeu_si128(out, _mm_unpacklo_epi8(v, zero));
		_mm_storeu_si128(out + 1, _mm_unpackhi_epi8(v, zero));
	}
#endif
	for (; t < pixels; t++) {
		uint32 word = channel(words[t], 3) != 0 ? words[t] : 0;
		for (int32 c = 0; c < 4; c++)
			lanes[4 * t + c] = (uint16)channel(word, c);
	}
}

// Adds weight * lanes[k] to sums[k] for `count` lanes: one tap of an asymmetric kernel.
void add_lanes(uint32* __restrict sums, const uint16* __restrict lanes, uint16 weight, int32 count)
{
	for (int32 k = 0; k < count; k++)
		sums[k] += (uint32)weight * lanes[k];
}

#if defined(__SSE2__)

// A symmetric kernel over whole vectors: for 8 lanes (2 pixels) at a time, the centre tap and
// every mirrored pair (two inputs of at most 255, so their sum fits 16 bits) are multiplied
// 16 x 16 -> 32 bits and summed in registers modulo 2^32; the sums are shifted by 15 and
// their low bytes packed straight into the target words (lane 4i + c is byte c of pixel i, the
// little-endian order of the word). Returns the number of pixels done, an even number; the
// caller does the rest.
int32 convolve_symmetric_vectors(const uint16* centre, uint32* target, int32 pixels,
	const int32* kernel, int32 radius)
{
	const __m128i byteMask = _mm_set1_epi32(0xFF);
	int32 done = 0;
	for (; done + 2 <= pixels; done += 2) {
		const uint16* lanes = centre + 4 * done;
		__m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
		__m128i w = _mm_set1_epi16((short)(uint16)kernel[0]);
		__m128i low = _mm_mullo_epi16(x, w);
		__m128i high = _mm_mulhi_epu16(x, w);
		__m128i sum0 = _mm_unpacklo_epi16(low, high);
		__m128i sum1 = _mm_unpackhi_epi16(low, high);
		for (int32 j = 1; j <= radius; j++) {
			if (kernel[j] == 0)
				continue;
			__m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 4 * j));
			__m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes - 4 * j));
			x = _mm_add_epi16(after, before);
			w = _mm_set1_epi16((short)(uint16)kernel[j]);
			low = _mm_mullo_epi16(x, w);
			high = _mm_mulhi_epu16(x, w);
			sum0 = _mm_add_epi32(sum0, _mm_unpacklo_epi16(low, high));
			sum1 = _mm_add_epi32(sum1, _mm_unpackhi_epi16(low, high));
		}
		sum0 = _mm_and_si128(_mm_srli_epi32(sum0, kFixedPointShift), byteMask);
		sum1 = _mm_and_si128(_mm_srli_epi32(sum1, kFixedPointShift), byteMask);
		__m128i words = _mm_packus_epi16(_mm_packs_epi32(sum0, sum1), _mm_setzero_si128());
		_mm_storel_epi64(reinterpret_cast<__m128i*>(target + done), words);
	}
	return done;
}

#else

int32 convolve_symmetric_vectors(const uint16*, uint32*, int32, const int32*, int32)
{
	return 0;
}

#endif

#if defined(HAVE_X86_TARGETS)

// Weights below this pair up in one signed 16 x 16 -> 32-bit multiply-add.
const int32 kPairedWeightLimit = 1 << 15;

// The 16 lanes of tap j: the centre lanes for j = 0, else the sum of the lanes j pixels after
// and j pixels before.
__attribute__((target("avx2"))) inline __m256i tap_lanes(const uint16* lanes, int32 j)
{
	__m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4 * j));
	if (j == 0)
		return after;
	__m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes - 4 * j));
	return _mm256_add_epi16(after, before);
}

// A symmetric kernel with every weight below 2^15, 16 lanes (4 pixels) at a time on AVX2. As
// in convolve_symmetric_vectors, the centre lanes and the sums of each mirrored pair (at most
// 510) are formed in 16 bits; then two neighbouring taps j and j + 1 are taken together: their
// lanes are interleaved and one multiply-add gives k[j] x s[j] + k[j + 1] x s[j + 1] in 32 bits.
// Both factors fit signed 16 bits, each product is below 510 x 2^15 < 2^24 and a whole sum at
// most 255 x 32768 < 2^23, far from the signed limit, so the sums are the plain form's exactly. Returns the number of pixels done, a multiple of 4.
__attribute__((target("avx2"))) int32 convolve_symmetric_paired(const uint16* centre,
	uint32* target, int32 pixels, const int32* kernel, int32 radius)
{
	const int32 pairs = radius / 2 + 1;  // taps 0 and 1, 2 and 3, ...; a missing last tap is 0
	__m256i weights[kLargestFastRadius / 2 + 1];
	for (int32 p = 0; p < pairs; p++) {
		int32 j = 2 * p;
		uint32 second = j + 1 <= radius ? (uint32)kernel[j + 1] : 0;
		weights[p] = _mm256_set1_epi32((int)((uint32)kernel[j] | second << 16));
	}
	const __m256i byteMask = _mm256_set1_epi32(0xFF);
	int32 done = 0;
	for (; done + 4 <= pixels; done += 4) {
		const uint16* lanes = centre + 4 * done;
		__m256i low = _mm256_setzero_si256();
		__m256i high = _mm256_setzero_si256();
		for (int32 p = 0; p < pairs; p++) {
			int32 j = 2 * p;
			__m256i first = tap_lanes(lanes, j);
			__m256i second = j + 1 <= radius ? tap_lanes(lanes, j + 1) : _mm256_setzero_si256();
			// Within each 128-bit half: lanes 0-3 of both taps interleaved, then lanes 4-7.
			low = _mm256_add_epi32(low,
				_mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), weights[p]));
			high = _mm256_add_epi32(high,
				_mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), weights[p]));
		}
		low = _mm256_and_si256(_mm256_srli_epi32(low, kFixedPointShift), byteMask);
		high = _mm256_and_si256(_mm256_srli_epi32(high, kFixedPointShift), byteMask);
		// Packing undoes the interleaving within each half; the halves hold pixels 0-1 and 2-3.
		__m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(low, high), _mm256_setzero_si256());
		bytes = _mm256_permute4x64_epi64(bytes, 0x08);
		_mm_storeu_si128(reinterpret_cast<__m128i*>(target + done), _mm256_castsi256_si128(bytes));
	}
	return done;
}

bool suits_paired_form(const int32* kernel, int32 radius)
{
	if (!cpu_has_avx2())
		return false;
	for (int32 j = 0; j <= radius; j++) {
		if (kernel[j] >= kPairedWeightLimit)
			return false;
	}
	return true;
}

#else

int32 convolve_symmetric_paired(const uint16*, uint32*, int32, const int32*, int32)
{
	return 0;
}

bool suits_paired_form(const int32*, int32)
{
	return false;
}

#endif

// Sums of lanes `first` onwards, tap by tap: what the vector form leaves.
void convolve_lanes(const uint16* centre, uint32* sums, int32 first, int32 count,
	const int32* kernel, int32 radius)
{
	std::fill(sums + first, sums + count, 0u);
	for (int32 j = -radius; j <= radius; j++) {
		if (kernel[j] != 0) {
			add_lanes(sums + first, centre + first + 4 * j, (uint16)kernel[j], count - first);
		}
	}
}

// True when every weight fits 16 bits unsigned, so that each product is a 16 x 16 -> 32-bit
// multiplication, which vectorises well; `symmetric` tells whether kernel[-j] = kernel[j].
bool suits_chunked_form(const int32* kernel, int32 radius, bool& symmetric)
{
	if (radius < 0 || radius > kLargestFastRadius)
		return false;  // a negative radius has no taps: the plain loop writes zero sums
	symmetric = true;
	for (int32 j = -radius; j <= radius; j++) {
		if (kernel[j] < 0 || kernel[j] > 0xFFFF)
			return false;
		if (kernel[j] != kernel[-j])
			symmetric = false;
	}
	return true;
}

// The same sums over a chunk of unpacked channel lanes, in vector form where the machine has
// one (symmetric kernels) and tap by tap for the rest. A pixel with alpha 0 is unpacked as four
// zero lanes: it then adds nothing to any sum, exactly as in the plain form (its alpha adds 0
// there too). Pairing mirrored taps leaves the sums the same modulo 2^32.
void convolve_fixed_chunked(const uint32* source, uint32* target, int32 count, const int32* kernel,
	int32 radius, bool symmetric)
{
	bool paired = symmetric && suits_paired_form(kernel, radius);
	uint16 lanes[(kChunkPixels + 2 * kLargestFastRadius) * 4];
	uint32 sums[kChunkPixels * 4];
	for (int32 start = 0; start < count; start += kChunkPixels) {
		int32 pixels = std::min(kChunkPixels, count - start);
		const uint32* window = source + start - radius;
		int32 windowPixels = pixels + 2 * radius;
		unpack_lanes(window, lanes, windowPixels);
		const uint16* centre = lanes + 4 * radius;
		int32 vectorPixels = 0;
		if (paired)
			vectorPixels =
				convolve_symmetric_paired(centre, target + start, pixels, kernel, radius);
		if (symmetric) {
			vectorPixels += convolve_symmetric_vectors(centre + 4 * vectorPixels,
				target + start + vectorPixels, pixels - vectorPixels, kernel, radius);
		}
		convolve_lanes(centre, sums, 4 * vectorPixels, 4 * pixels, kernel, radius);
		for (int32 i = vectorPixels; i < pixels; i++) {
			uint32 word = 0;
			for (int32 c = 0; c < 4; c++)
				word |= ((sums[4 * i + c] >> kFixedPointShift) & 0xFF) << (8 * c);
			target[start + i] = word;
		}
	}
}

// The low byte of a sum truncated toward zero; sums beyond the 64-bit range (or NaN) give 0.
uint32 low_byte_of_truncation(double sum)
{
	const double kLimit = 9.2e18;
	if (!(std::fabs(sum) < kLimit))
		return 0;
	return (uint32)(uint64)(int64)sum & 0xFF;
}

// Where a band filter puts the filtered pixel (x, y): a pointer to the target word.
struct ClockwisePlacement {
	int32* At(int32* target, int32 targetRowLength, int32, int32 x, int32 y) const
	{
		return target + (int64)x * targetRowLength + (targetRowLength - 1 - y);
	}
};

struct CounterclockwisePlacement {
	int32* At(int32* target, int32 targetRowLength, int32 right, int32 x, int32 y) const
	{
		return target + (int64)(right - x) * targetRowLength + y;
	}
};

// Filters the band row by row (edges extended by repetition) and writes every filtered pixel
// where `placement` says, a block of rows at a time.
template <class Placement>
void filter_band(const int32* source, int32 sourceRowLength, int32* target, int32 targetRowLength,
	int32 left, int32 right, int32 top, int32 bottom, int32* kernel, int32 radius,
	Placement placement)
{
	int32 width = right - left + 1;
	if (width <= 0 || bottom < top || radius < 0)
		return;
	std::unique_ptr<uint32[]> line(new uint32[(size_t)width + 2 * (size_t)radius]);
	std::unique_ptr<uint32[]> output(new uint32[(size_t)width * kRowsPerBlock]);
	for (int32 blockTop = top; blockTop <= bottom; blockTop += kRowsPerBlock) {
		int32 rows = std::min(kRowsPerBlock, bottom - blockTop + 1);
		for (int32 r = 0; r < rows; r++) {
			const uint32* row = reinterpret_cast<const uint32*>(source)
				+ (int64)(blockTop + r - top) * sourceRowLength;
			std::fill(line.get(), line.get() + radius, row[0]);
			std::memcpy(line.get() + radius, row, (size_t)width * sizeof(uint32));
			std::fill(line.get() + radius + width, line.get() + 2 * radius + width, row[width - 1]);
			ImageProcessingLibrary::convolve_1d_fixed(line.get() + radius,
				output.get() + (size_t)r * width, width, kernel, radius);
		}
		for (int32 x = left; x <= right; x++) {
			for (int32 r = 0; r < rows; r++) {
				*placement.At(target, targetRowLength, right, x, blockTop + r) =
					(int32)output[(size_t)r * width + (x - left)];
			}
		}
	}
}

}  // namespace

void ImageProcessingLibrary::convolve_1d_fixed(uint32* source, uint32* target, int32 count,
	int32* kernel, int32 radius)
{
	if (count <= 0)
		return;
	bool symmetric = false;
	if (suits_chunked_form(kernel, radius, symmetric))
		convolve_fixed_chunked(source, target, count, kernel, radius, symmetric);
	else
		convolve_fixed_plain(source, target, count, kernel, radius);
}

void ImageProcessingLibrary::convolve_1d(uint32* source, uint32* target, int32 count, float* kernel,
	int32 radius)
{
	for (int32 i = 0; i < count; i++) {
		double sums[4] = {0, 0, 0, 0};
		for (int32 j = -radius; j <= radius; j++) {
			uint32 pixel = source[i + j];
			for (int32 c = 0; c < 4; c++)
				sums[c] += (double)kernel[j] * channel(pixel, c);
		}
		uint32 word = 0;
		for (int32 c = 0; c < 4; c++)
			word |= low_byte_of_truncation(sums[c]) << (8 * c);
		target[i] = word;
	}
}

void ImageProcessingLibrary::filter_1d_and_rotate_clockwise(int32* source, int32 source_row_length,
	int32* target, int32 target_row_length, int32 left, int32 right, int32 top, int32 bottom,
	int32* kernel, int32 radius)
{
	filter_band(source, source_row_length, target, target_row_length, left, right, top, bottom,
		kernel, radius, ClockwisePlacement());
}

void ImageProcessingLibrary::filter_1d_and_rotate_counterclockwise(int32* source,
	int32 source_row_length, int32* target, int32 target_row_length, int32 left, int32 right,
	int32 top, int32 bottom, int32* kernel, int32 radius)
{
	filter_band(source, source_row_length, target, target_row_length, left, right, top, bottom,
		kernel, radius, CounterclockwisePlacement());
}

int32 ImageProcessingLibrary::start_filter_1d_thread_clockwise(void* parameters)
{
	std::unique_ptr<FilterThreadParameters> p(static_cast<FilterThreadParameters*>(parameters));
	filter_1d_and_rotate_clockwise(p->source, p->source_row_length, p->target, p->target_row_length,
		p->left, p->right, p->top, p->bottom, p->kernel, p->radius);
	return 0;
}

int32 ImageProcessingLibrary::start_filter_1d_thread_counterclockwise(void* parameters)
{
	std::unique_ptr<FilterThreadParameters> p(static_cast<FilterThreadParameters*>(parameters));
	filter_1d_and_rotate_counterclockwise(p->source, p->source_row_length, p->target,
		p->target_row_length, p->left, p->right, p->top, p->bottom, p->kernel, p->radius);
	return 0;
}

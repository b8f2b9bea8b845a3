#include "PolarMapping.h"

#include "StreamedCopy.h"

#include <BandThreads.h>
#include <CpuFeatures.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;
const double kQuarter = 0.25;

// Half the diagonal: the squares are taken in 64 bits, so they are exact for every width and
// height; the root is stored in single precision.
float half_diagonal(int32 width, int32 height)
{
	int64 widthSquared = (int64)width * width;
	int64 heightSquared = (int64)height * height;
	return (float)std::sqrt((double)widthSquared * kQuarter + (double)heightSquared * kQuarter);
}

// The angle's cosine and sine of row i: the angle is rounded to single precision, cosine and
// sine are taken in double.
struct RowDirection {
	double cosine;
	double sine;
};

RowDirection row_direction(int32 i, int32 height)
{
	double turn = (double)(height - i - 1) / height;
	float angle = (float)(2 * kPi * turn);
	return RowDirection{std::cos((double)angle), std::sin((double)angle)};
}

// Rows are walked in blocks of a few rows and a run of columns (see polar_map).
// A block is up to kMostBlockRows rows: more rays share the source lines they read; on a layer
// too low to give every thread kBlocksPerThread blocks the rows are halved, down to
// kFewestBlockRows, so that no thread is left with a second block while the others wait.
const int32 kMostBlockRows = 64;
const int32 kFewestBlockRows = 16;
const int32 kBlocksPerThread = 2;
const int32 kBlockColumns = 64;

// What every result pixel reads: the layer, its size and centre, and the radius of each
// column (the same in every row).
struct Unrolling {
	const uint32* layer;
	int32 width;
	int32 height;
	double centreX;
	double centreY;
	const double* distance;
	double aheadDistance;  // the radius kBlockColumns columns span
	bool stream;           // results are stored past the caches
};

// The result words of columns left .. right - 1 of a row whose ray points along `direction`.
void map_columns(const Unrolling& u, RowDirection direction, int32 left, int32 right,
	uint32* target)
{
	for (int32 j = left; j < right; j++) {
		// Truncated toward zero: a slightly negative coordinate lands on 0.
		int32 sourceX = (int32)(u.distance[j] * direction.cosine + u.centreX);
		int32 sourceY = (int32)(u.distance[j] * direction.sine + u.centreY);
		bool inside = sourceX >= 0 && sourceX < u.width && sourceY >= 0 && sourceY < u.height;
		target[j] = inside ? u.layer[(int64)(u.height - 1 - sourceY) * u.width + sourceX]
						   : kOutsideLayerWord;
	}
}

// Prefetches the layer's word `index` (which may lie a little outside the layer: a prefetch
// never faults, and the address is formed as an integer).
void prefetch_word(const uint32* layer, int32 index)
{
	_mm_prefetch(reinterpret_cast<const char*>(
					 reinterpret_cast<uintptr_t>(layer) + (intptr_t)index * sizeof(uint32)),
		_MM_HINT_T0);
}

// Stores eight result words, past the caches where `stream` is set and the address allows.
__attribute__((target("avx2"))) void store_eight(uint32* at, __m256i words, bool stream)
{
	if (stream && reinterpret_cast<uintptr_t>(at) % sizeof(__m256i) == 0)
		_mm256_stream_si256(reinterpret_cast<__m256i*>(at), words);
	else
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(at), words);
}

// Eight truncated coordinates, each the product of a radius and the ray's cosine (or sine)
// plus the centre: a multiply then an add in double precision, as map_columns rounds them.
__attribute__((target("avx2"))) __m256i eight_coordinates(const double* distance, __m256d factor,
	__m256d centre)
{
	__m256d low = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(distance), factor), centre);
	__m256d high = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(distance + 4), factor), centre);
	return _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low));
}

// map_columns eight columns at a time, the source words gathered by their word index (the
// layer holds fewer than 2^31 words). Returns the first column it left to map_columns.
__attribute__((target("avx2"))) int32 map_columns_avx2(const Unrolling& u, RowDirection direction,
	int32 left, int32 right, uint32* target)
{
	const __m256d cosine = _mm256_set1_pd(direction.cosine);
	const __m256d sine = _mm256_set1_pd(direction.sine);
	const __m256d centreX = _mm256_set1_pd(u.centreX);
	const __m256d centreY = _mm256_set1_pd(u.centreY);
	const __m256i width = _mm256_set1_epi32(u.width);
	const __m256i height = _mm256_set1_epi32(u.height);
	const __m256i lastRow = _mm256_set1_epi32(u.height - 1);
	const __m256i minusOne = _mm256_set1_epi32(-1);
	const __m256i outside = _mm256_set1_epi32((int32)kOutsideLayerWord);
	const int* words = reinterpret_cast<const int*>(u.layer);
	const int64 aheadOffset = std::lround(u.aheadDistance * direction.cosine)
		- std::lround(u.aheadDistance * direction.sine) * (int64)u.width;
	const __m256i aheadIndex = _mm256_set1_epi32((int32)aheadOffset);  // wraps as the index does
	int32 j = left;
	for (; j + 8 <= right; j += 8) {
		__m256i x = eight_coordinates(u.distance + j, cosine, centreX);
		__m256i y = eight_coordinates(u.distance + j, sine, centreY);
		__m256i inside = _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x, minusOne),
											  _mm256_cmpgt_epi32(width, x)),
			_mm256_and_si256(_mm256_cmpgt_epi32(y, minusOne), _mm256_cmpgt_epi32(height, y)));
		// Lanes outside the layer are not read, so their wrapped index does no harm.
		__m256i index =
			_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(lastRow, y), width), x);
		__m256i gathered = _mm256_mask_i32gather_epi32(outside, words, index, inside, 4);
		store_eight(target + j, gathered, u.stream);
		// The same ray further out, where the next run of columns will read: a prefetch of
		// the words there hides the wait for memory. The offset is rounded, which is close
		// enough for a prefetch; lanes outside the layer prefetch word 0.
		__m256i ahead = _mm256_and_si256(_mm256_add_epi32(index, aheadIndex), inside);
		prefetch_word(u.layer, _mm256_extract_epi32(ahead, 0));
		prefetch_word(u.layer, _mm256_extract_epi32(ahead, 4));
	}
	return j;
}

int32 block_count(int32 height, int32 rows)
{
	return (height + rows - 1) / rows;
}

int32 block_rows(int32 height)
{
	int32 rows = kMostBlockRows;
	while (
		rows > kFewestBlockRows && block_count(height, rows) < kBlocksPerThread * processor_count())
		rows /= 2;
	return rows;
}

}  // namespace

int32 polar_map_threads(int32 height)
{
	return std::min(processor_count(), block_count(height, block_rows(height)));
}

void polar_map(const uint32* layer, int32 width, int32 height, uint32* work, BandThreads& threads)
{
	const float radius = half_diagonal(width, height);

	// The radius of each column, the same in every row; the direction of each row, the same in
	// every column, is filled in by the block that holds the row.
	std::vector<double> distance(width);
	for (int32 j = 0; j < width; j++)
		distance[j] = radius * ((double)j / width);
	std::vector<RowDirection> directions(height);
	const Unrolling unrolling{layer, width, height, (double)(width / 2), (double)(height / 2),
		distance.data(), (double)radius * kBlockColumns / width,
		(int64)width * height * (int64)sizeof(uint32) > kStreamedBytes};
	// The vector form indexes the layer's words in 32 bits.
	const bool vector = cpu_has_avx2() && (int64)width * height <= INT32_MAX;

	// Neighbouring rows are neighbouring rays, which read nearby source pixels: the work is
	// walked in blocks of a few rows and a run of columns, so that the source lines a block
	// reads are still cached when the next ray reads them. Every pixel is computed on its own,
	// so the order does not change a pixel.
	// Blocks of rows are independent, so they are shared among the threads.
	const int32 rows = block_rows(height);
	threads.Run(block_count(height, rows), [&](int32 block) {
		int32 top = block * rows;
		int32 bottom = std::min(height, top + rows);
		for (int32 i = top; i < bottom; i++)
			directions[i] = row_direction(i, height);
		for (int32 left = 0; left < width; left += kBlockColumns) {
			int32 right = std::min(width, left + kBlockColumns);
			for (int32 i = top; i < bottom; i++) {
				uint32* target = work + (int64)i * width;
				int32 done =
					vector ? map_columns_avx2(unrolling, directions[i], left, right, target) : left;
				map_columns(unrolling, directions[i], done, right, target);
			}
		}
		if (vector && unrolling.stream)
			_mm_sfence();  // the streamed words are seen by the threads that copy them back
	});
}

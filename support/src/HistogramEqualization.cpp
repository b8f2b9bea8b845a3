// Adaptive histogram equalization: a mapping table per square tile, plain or contrast-limited,
// and every pixel mapped by bilinear blending of the four surrounding tiles' tables.
#include <ImageProcessingLibrary.h>

#include "ImageGeometry.h"

#include <BandThreads.h>
#include <CpuFeatures.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const int32 kLevels = 256;
const double kTopLevel = 255.0;

// The 512-bit forms (the blend's table look-ups, the clipped tables) run where the processor
// has AVX-512 with byte permutes (cpu_has_avx512_vbmi).
#define AVX512_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// Masks that keep every lane: the zero-masked forms of some operations leave no lane undefined.
const __mmask8 kAllQuarters = 0xF;
const __mmask8 kAllEights = 0xFF;
const __mmask16 kAllWords = 0xFFFF;

ImageGeometry equalization_geometry(const BBitmap* bitmap)
{
	return image_geometry(bitmap, [](float extent) { return (int64)extent; });
}

// Histogram of the blue bytes of the tile left..left+size-1, top..top+size-1, cut at the
// image's edges (a count never exceeds the image's pixels, which fit in 32 bits). Returns
// false when the tile holds no pixel of the image.
bool tile_histogram(const BBitmap* bitmap, int32 left, int32 top, int32 size,
	int32 histogram[kLevels])
{
	ImageGeometry image = equalization_geometry(bitmap);
	if (!image.IsUsable() || size < 1)
		return false;
	int64 x0 = std::max<int64>(left, 0);
	int64 y0 = std::max<int64>(top, 0);
	int64 x1 = std::min<int64>((int64)left + size - 1, image.width - 1);
	int64 y1 = std::min<int64>((int64)top + size - 1, image.height - 1);
	if (x0 > x1 || y0 > y1)
		return false;
	std::fill(histogram, histogram + kLevels, 0);
	int32 rowLength = bitmap->BytesPerRow() / 4;
	for (int64 y = y0; y <= y1; y++) {
		const uint32* row = image.bits + y * rowLength;
		for (int64 x = x0; x <= x1; x++)
			histogram[row[x] & 0xFF]++;
	}
	return true;
}

// floor(cumulative[i] × scale) for the eight levels from `first`, whose counts lie between 0
// and 2^31 − 1, two levels a vector (SSE2): the counts convert to double exactly, the product
// is the scalar form's, and as it is not negative its truncation is the floor.
void scale_eight_levels_sse2(const int64 cumulative[kLevels], int32 first, double scale,
	uint8* table)
{
	const __m128d factor = _mm_set1_pd(scale);
	__m128i truncated[4];
	for (int32 pair = 0; pair < 4; pair++) {
		__m128i counts =
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(cumulative + first + 2 * pair));
		// The low halves of the two 64-bit counts, which hold them whole.
		__m128i low = _mm_shuffle_epi32(counts, _MM_SHUFFLE(3, 1, 2, 0));
		truncated[pair] = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(low), factor));
	}
	__m128i firstFour = _mm_unpacklo_epi64(truncated[0], truncated[1]);
	__m128i lastFour = _mm_unpacklo_epi64(truncated[2], truncated[3]);
	__m128i bytes = _mm_packus_epi16(_mm_packs_epi32(firstFour, lastFour), _mm_setzero_si128());
	_mm_storel_epi64(reinterpret_cast<__m128i*>(table + first), bytes);
}

// The cumulative counts scaled so that the last level maps to 255, floored into the table
// (the byte of the floor kept). `rising` tells that no level added less than 0, so that every
// count lies between 0 and the total.
void equalization_table(const int64 histogram[kLevels], bool rising, uint8* table)
{
	// The scale is held in single precision, so a table may top out at 254; the product with
	// each count is taken in double.
	float scale = (float)(kTopLevel / (double)histogram[kLevels - 1]);
	if (rising && histogram[kLevels - 1] <= INT32_MAX) {
		const int32 kLevelsPerStep = 8;
		for (int32 i = 0; i < kLevels; i += kLevelsPerStep)
			scale_eight_levels_sse2(histogram, i, scale, table);
		return;
	}
	for (int32 i = 0; i < kLevels; i++)
		table[i] = (uint8)std::floor((double)histogram[i] * scale);
}

// The sum of count − middle over the levels whose count exceeds `middle`, four levels at a
// time in 32-bit lanes (SSE2, part of every x86-64 processor). The counts sum to the tile's
// pixels, so neither a lane nor the total can overflow; the sum is the same as level by level.
int64 excess_above(const int32 counts[kLevels], int32 middle)
{
	const int32 kLanes = 4;
	const __m128i zero = _mm_setzero_si128();
	const __m128i cut = _mm_set1_epi32(middle);
	__m128i sums = zero;
	for (int32 i = 0; i < kLevels; i += kLanes) {
		__m128i over =
			_mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i)), cut);
		sums = _mm_add_epi32(sums, _mm_and_si128(over, _mm_cmpgt_epi32(over, zero)));
	}
	int32 lanes[kLanes];
	_mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
	return (int64)lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Clips the histogram at `clip` per level and spreads the clipped mass over all levels, and
// writes the cumulative sum of the result: a bisection finds the cut level, then every level
// at or above the threshold becomes `clip` and every other gains clip - threshold. With clip 1
// no bisection step runs; the excess is then 0 and every level becomes 1.
// Returns whether no level became less than 0 (a threshold above the clip limit, possible when a
// tile holds far more pixels than 256 × clip, takes levels below 0).
bool clip_and_cumulate_histogram(const int32 counts[kLevels], int64 clip, int64 histogram[kLevels])
{
	int64 low = 0;
	int64 high = clip;
	int64 excess = 0;  // of the last midpoint tested
	while (high - low > 1) {
		int64 middle = (high + low) / 2;
		excess = excess_above(counts, (int32)middle);
		if (excess > (clip - middle) * kLevels)
			high = middle;
		else
			low = middle;
	}
	int64 threshold = low + excess / kLevels;
	int64 sum = 0;
	for (int32 i = 0; i < kLevels; i++) {
		sum += counts[i] >= threshold ? clip : counts[i] + (clip - threshold);
		histogram[i] = sum;
	}
	return threshold <= clip;
}

// The clipped tables in 512-bit vectors for clip limits below kLargestVectorClip and tiles of
// at most kLargestVectorTile pixels a side: every count, excess, clipped level and cumulative
// sum then fits a 32-bit lane.
const int64 kLargestVectorClip = (int64)1 << 23;
const int32 kLargestVectorTile = 1 << 10;
const int32 kLanes512 = 16;
const int32 kVectors = kLevels / kLanes512;

// The sum of count − middle over the levels whose count exceeds `middle` (excess_above).
AVX512_VBMI_TARGET int64 excess_above_512(const __m512i counts[kVectors], int32 middle)
{
	const __m512i cut = _mm512_set1_epi32(middle);
	__m512i sums = _mm512_setzero_si512();
	for (int32 v = 0; v < kVectors; v++)
		sums = _mm512_add_epi32(sums,
			_mm512_maskz_max_epi32(kAllWords, _mm512_sub_epi32(counts[v], cut),
				_mm512_setzero_si512()));
	alignas(64) int32 lanes[kLanes512];
	_mm512_store_si512(lanes, sums);
	int64 total = 0;
	for (int32 lane : lanes)
		total += lane;
	return total;
}

// Sums of the lanes up to each lane, within the vector.
AVX512_VBMI_TARGET inline __m512i running_sums_512(__m512i v)
{
	const __m512i zero = _mm512_setzero_si512();
	v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(kAllWords, v, zero, kLanes512 - 1));
	v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(kAllWords, v, zero, kLanes512 - 2));
	v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(kAllWords, v, zero, kLanes512 - 4));
	return _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(kAllWords, v, zero, kLanes512 - 8));
}

// floor(sum × scale) for eight cumulative sums of 0 .. 2^31 − 1, as scale_eight_levels_sse2.
AVX512_VBMI_TARGET inline __m256i floors_of_eight(__m256i sums, __m512d scale)
{
	return _mm512_maskz_cvttpd_epi32(kAllEights,
		_mm512_mul_pd(_mm512_maskz_cvtepi32_pd(kAllEights, sums), scale));
}

// The clipped table of clip_and_cumulate_histogram and equalization_table in one, the same
// bisection, levels and floors in vectors. Returns false, with the table untouched, where a
// level would fall below 0 or the total is 0; the scalar forms then make the table.
AVX512_VBMI_TARGET bool clipped_table_512(const int32 levelCounts[kLevels], int32 clip,
	uint8* table)
{
	__m512i counts[kVectors];
	for (int32 v = 0; v < kVectors; v++)
		counts[v] = _mm512_loadu_si512(levelCounts + kLanes512 * v);
	int32 low = 0, high = clip;
	int64 excess = 0;
	while (high - low > 1) {
		int32 middle = (int32)(((int64)high + low) / 2);
		excess = excess_above_512(counts, middle);
		if (excess > (int64)(clip - middle) * kLevels)
			high = middle;
		else
			low = middle;
	}
	int64 threshold = low + excess / kLevels;
	if (threshold > clip)
		return false;
	const __m512i cut = _mm512_set1_epi32((int32)threshold);
	const __m512i clipped = _mm512_set1_epi32(clip);
	const __m512i raise = _mm512_set1_epi32((int32)(clip - threshold));
	__m512i carry = _mm512_setzero_si512();
	const __m512i lastLane = _mm512_set1_epi32(kLanes512 - 1);
	for (int32 v = 0; v < kVectors; v++) {
		__mmask16 atClip = _mm512_cmpge_epi32_mask(counts[v], cut);
		__m512i level =
			_mm512_mask_blend_epi32(atClip, _mm512_add_epi32(counts[v], raise), clipped);
		counts[v] = _mm512_add_epi32(running_sums_512(level), carry);
		carry = _mm512_maskz_permutexvar_epi32(kAllWords, lastLane, counts[v]);
	}
	int32 total = _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(kAllQuarters, carry, 0));
	if (total == 0)
		return false;
	const __m512d scale = _mm512_set1_pd((double)(float)(kTopLevel / (double)total));
	for (int32 v = 0; v < kVectors; v++) {
		// The floors are 0 .. 255: their low bytes are the table's.
		__m256i first =
			floors_of_eight(_mm512_maskz_extracti64x4_epi64(kAllQuarters, counts[v], 0), scale);
		__m256i last =
			floors_of_eight(_mm512_maskz_extracti64x4_epi64(kAllQuarters, counts[v], 1), scale);
		uint8* out = table + kLanes512 * v;
		_mm_storel_epi64(reinterpret_cast<__m128i*>(out),
			_mm256_maskz_cvtepi32_epi8(kAllEights, first));
		_mm_storel_epi64(reinterpret_cast<__m128i*>(out + kLanes512 / 2),
			_mm256_maskz_cvtepi32_epi8(kAllEights, last));
	}
	return true;
}

// The cumulative sum of the counts.
void cumulate_histogram(const int32 counts[kLevels], int64 histogram[kLevels])
{
	int64 sum = 0;
	for (int32 i = 0; i < kLevels; i++) {
		sum += counts[i];
		histogram[i] = sum;
	}
}

// Tile rows' tables, `count` tables a row: index 0 and 1 both hold the first tile column's
// table, index count - 1 repeats the last one.
template <class MakeTable>
void fill_table_row(uint8* row, int32 count, int32 tileSize, int64 top, const MakeTable& makeTable)
{
	int64 x = 0;
	for (int32 index = 0; index < count; index++) {
		uint8* table = row + (size_t)index * kLevels;
		if (index == 1 || index == count - 1) {
			std::memcpy(table, table - kLevels, kLevels);
			continue;
		}
		makeTable((int32)x, (int32)top, table);
		x += tileSize;
	}
}

// The tables a pixel row blends: the tile row above it and the one below.
struct TableRows {
	const uint8* upper;
	const uint8* lower;

	const uint8* Upper(int32 index) const { return upper + (size_t)index * kLevels; }
	const uint8* Lower(int32 index) const { return lower + (size_t)index * kLevels; }
};

// Distance of a pixel from the centre of the tile before it, in pixels: pixels before the
// centre of their own tile are measured from the previous tile's centre.
inline int32 distance_from_centre(int32 offset, int32 half)
{
	return offset < half ? half + offset : offset - half;
}

// The blending weights and table index of each column.
struct ColumnBlend {
	int32 index;     // the right-hand table; the left-hand one is index - 1
	float right;     // u
	float left;      // 1 - u, in single precision
	int32 distance;  // u × the tile size, for the integer blend
};

// Tile sizes for which the blend is exact in integers: a power of two up to 2^10. Then u = dx / s
// and 1 − u are exact floats, every product and sum of the double blend is exact (a multiple
// of 1 / s² below 256), and truncating it is the integer
//   ((s − dx)·((s − dy)·A + dy·B) + dx·((s − dy)·C + dy·D)) >> 2·log2(s),
// which stays below 2^31.
int32 integer_blend_shift(int32 tileSize)
{
	const int32 kLargestExactSize = 1 << 10;
	if (tileSize < 1 || tileSize > kLargestExactSize || (tileSize & (tileSize - 1)) != 0)
		return -1;
	int32 shift = 0;
	while ((1 << shift) < tileSize)
		shift++;
	return 2 * shift;
}

// The tile size whose whole runs of columns the vector blend takes: a run of 16 pixels, their
// blue bytes one 16-byte vector, and every product and sum of the integer blend below 2^16.
const int32 kVectorTileSize = 16;

// The bytes of a 256-level table at the 16 levels in the low quarter of `levels`: two
// permutes over its halves of 128 bytes, picked by each level's top bit.
AVX512_VBMI_TARGET inline __m256i looked_up_words(const uint8* table, __m512i levels,
	__mmask64 upperHalf)
{
	const __m512i* at = reinterpret_cast<const __m512i*>(table);
	__m512i low =
		_mm512_permutex2var_epi8(_mm512_loadu_si512(at), levels, _mm512_loadu_si512(at + 1));
	__m512i high =
		_mm512_permutex2var_epi8(_mm512_loadu_si512(at + 2), levels, _mm512_loadu_si512(at + 3));
	__m128i bytes = _mm512_maskz_extracti32x4_epi32(kAllQuarters,
		_mm512_mask_blend_epi8(upperHalf, low, high), 0);
	return _mm256_cvtepu8_epi16(bytes);
}

// One whole run of 16 columns of the integer blend for 16-pixel tiles: column i of the run is
// i pixels right of the left-hand tables' centre. Each product and sum stays below 2^16
// (16 × 16 × 255), so 16-bit lanes hold the integer blend exactly.
AVX512_VBMI_TARGET void blend_run_of_16(const uint8* upperBefore, const uint8* lowerBefore,
	const uint8* upperAfter, const uint8* lowerAfter, uint32* word, int32 up, int32 down)
{
	const int32 kShift = 8;  // 2 × log2(16)
	__m512i pixels = _mm512_loadu_si512(word);
	__m512i levels = _mm512_zextsi128_si512(_mm512_maskz_cvtepi32_epi8(kAllWords, pixels));
	__mmask64 upperHalf = _mm512_movepi8_mask(levels);
	const __m256i upWeight = _mm256_set1_epi16((short)up);
	const __m256i downWeight = _mm256_set1_epi16((short)down);
	__m256i before = _mm256_add_epi16(_mm256_mullo_epi16(upWeight,
										  looked_up_words(upperBefore, levels, upperHalf)),
		_mm256_mullo_epi16(downWeight, looked_up_words(lowerBefore, levels, upperHalf)));
	__m256i after = _mm256_add_epi16(_mm256_mullo_epi16(upWeight,
										 looked_up_words(upperAfter, levels, upperHalf)),
		_mm256_mullo_epi16(downWeight, looked_up_words(lowerAfter, levels, upperHalf)));
	const __m256i right = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	const __m256i left = _mm256_sub_epi16(_mm256_set1_epi16(kVectorTileSize), right);
	__m256i gray = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(left, before),
										 _mm256_mullo_epi16(right, after)),
		kShift);
	// The gray level in the three colour bytes of each word, alpha kept.
	__m512i grays = _mm512_maskz_cvtepu16_epi32(kAllWords, gray);
	grays = _mm512_or_si512(grays,
		_mm512_or_si512(_mm512_maskz_slli_epi32(kAllWords, grays, 8),
			_mm512_maskz_slli_epi32(kAllWords, grays, 16)));
	const __m512i alpha = _mm512_set1_epi32((int)0xFF000000u);
	_mm512_storeu_si512(word, _mm512_ternarylogic_epi32(alpha, pixels, grays, 0xEA));
}

// One row of the blend in integers (see integer_blend_shift), with the row's weights `up`
// (s − dy) and `down` (dy). The columns come in runs that share their four tables; the tables
// are held in locals for each run, since the pixel stores could otherwise alias them. Whole
// runs of 16-pixel tiles take the vector form where the processor has it.
template <class Rows>
void blend_row_integer(const Rows& rows, const std::vector<ColumnBlend>& columns, uint32* word,
	int32 width, int32 up, int32 down, int32 tileSize, int32 shift)
{
	const bool vectorRuns = tileSize == kVectorTileSize && cpu_has_avx512_vbmi();
	int32 x = 0;
	while (x < width) {
		const int32 index = columns[x].index;
		const uint8* upperBefore = rows.Upper(index - 1);
		const uint8* lowerBefore = rows.Lower(index - 1);
		const uint8* upperAfter = rows.Upper(index);
		const uint8* lowerAfter = rows.Lower(index);
		if (vectorRuns && columns[x].distance == 0 && x + kVectorTileSize <= width) {
			blend_run_of_16(upperBefore, lowerBefore, upperAfter, lowerAfter, word + x, up, down);
			x += kVectorTileSize;
			continue;
		}
		for (; x < width && columns[x].index == index; x++) {
			uint32 pixel = word[x];
			uint32 g = pixel & 0xFF;
			int32 before = up * upperBefore[g] + down * lowerBefore[g];
			int32 after = up * upperAfter[g] + down * lowerAfter[g];
			int32 right = columns[x].distance;
			uint32 gray = (uint32)(((tileSize - right) * before + right * after) >> shift) & 0xFF;
			word[x] = (pixel & 0xFF000000u) | gray << 16 | gray << 8 | gray;
		}
	}
}

// One pixel row blended in place; `offset` is the row's place in its tile.
void blend_row(const TableRows& rows, const std::vector<ColumnBlend>& columns, uint32* word,
	int32 width, int32 offset, int32 half, int32 tileSize, int32 integerShift)
{
	if (integerShift >= 0) {
		int32 down = distance_from_centre(offset, half);
		blend_row_integer(rows, columns, word, width, tileSize - down, down, tileSize,
			integerShift);
		return;
	}
	float v = (float)distance_from_centre(offset, half) / tileSize;
	double lower = v;
	double upper = (float)(1.0f - v);
	for (int32 x = 0; x < width; x++, word++) {
		const ColumnBlend& column = columns[x];
		uint32 g = *word & 0xFF;
		double before =
			upper * rows.Upper(column.index - 1)[g] + lower * rows.Lower(column.index - 1)[g];
		double after = upper * rows.Upper(column.index)[g] + lower * rows.Lower(column.index)[g];
		double value = (double)column.left * before + (double)column.right * after;
		uint32 gray = (uint32)(int32)value & 0xFF;  // truncated, low byte kept
		*word = (*word & 0xFF000000u) | gray << 16 | gray << 8 | gray;
	}
}

// Tables of this many bytes at most are held at once; the image is equalized in chunks of
// tile rows whose tables fit.
const size_t kChunkTableBytes = (size_t)4 << 20;
// Pixel rows per band of the blend.
const int32 kBlendBandRows = 16;

// Every tile's table is made from the tile's pixels before any of them is written, and each
// pixel row blends the tables of the tile row above and below it (the top and bottom tile
// rows extend outward). The image is done in chunks of tile rows, top down: the tables that a
// chunk's rows read (the row before it from the last chunk, its own, and the first of the
// next, whose pixels are still unwritten), then its rows; both on every allowed processor,
// tile rows and bands of pixel rows being independent, so the result is the same for any
// number of threads.
template <class MakeTable>
void equalize(BBitmap* bitmap, int32 tileSize, MakeTable makeTable)
{
	ImageGeometry image = equalization_geometry(bitmap);
	if (!image.IsUsable() || tileSize < 1)
		return;
	int32 lastColumn = image.width - 1;
	int32 lastRow = image.height - 1;
	int32 half = tileSize / 2;
	int32 tableCount = lastColumn / tileSize + 3;
	int32 lastTileRow = lastRow / tileSize;
	size_t rowBytes = (size_t)tableCount * kLevels;
	int32 chunk = (int32)std::clamp<size_t>(kChunkTableBytes / rowBytes, 1, lastTileRow + 1);

	// Every allocation comes before the first pixel is written. Slot s of `tables` holds the
	// table row (chunk start - 1 + s).
	std::vector<uint8> tables((size_t)(chunk + 2) * rowBytes);
	std::vector<ColumnBlend> columns(image.width);
	int32 index = 1;
	for (int32 x = 0; x <= lastColumn; x++) {
		int32 offset = x % tileSize;
		if (offset == half)
			index++;
		float u = (float)distance_from_centre(offset, half) / tileSize;
		columns[x] = ColumnBlend{index, u, 1.0f - u, distance_from_centre(offset, half)};
	}
	const int32 integerShift = integer_blend_shift(tileSize);
	// No more threads than a chunk has tile rows or bands of pixel rows.
	int32 work = std::max(std::min(chunk, lastTileRow + 1), (lastRow + 1) / kBlendBandRows);
	BandThreads threads(std::min(processor_count(), std::max(work, 1)), "equalize_thread");

	for (int32 first = 0; first <= lastTileRow; first += chunk) {
		int32 end = std::min(first + chunk, lastTileRow + 1);  // the chunk's tile rows end here
		auto slot = [&](int32 tileRow) {
			return tables.data() + (size_t)(tileRow - (first - 1)) * rowBytes;
		};
		int32 made = 0;  // table rows below this one are held from the last chunk
		if (first > 0) {
			std::memmove(slot(first - 1), tables.data() + (size_t)chunk * rowBytes, 2 * rowBytes);
			made = first + 1;
		}
		int32 lastTable = std::min(end, lastTileRow);
		threads.Run(lastTable - made + 1, [&](int32 i) {
			int32 tileRow = made + i;
			fill_table_row(slot(tileRow), tableCount, tileSize, (int64)tileRow * tileSize,
				makeTable);
		});
		int32 top = (int32)std::min<int64>((int64)first * tileSize, lastRow);
		int32 bottom = (int32)std::min<int64>((int64)end * tileSize - 1, lastRow);
		threads.RunRows(
			top, bottom,
			[&](int32 firstRow, int32 lastBandRow) {
				for (int32 y = firstRow; y <= lastBandRow; y++) {
					// The tile rows crossed so far, counted at each row half way down a tile.
					int32 crossed = y >= half ? (y - half) / tileSize + 1 : 0;
					TableRows rows{slot(std::clamp(crossed - 1, 0, lastTileRow)),
						slot(std::min(crossed, lastTileRow))};
					blend_row(rows, columns, image.bits + (size_t)y * image.width, image.width,
						y % tileSize, half, tileSize, integerShift);
				}
			},
			kBlendBandRows);
	}
}

}  // namespace

void ImageProcessingLibrary::calculate_local_mapping_function(BBitmap* bitmap, int32 left,
	int32 top, int32 size, uint8* table)
{
	int32 counts[kLevels];
	if (!tile_histogram(bitmap, left, top, size, counts))
		return;
	int64 histogram[kLevels];
	cumulate_histogram(counts, histogram);
	equalization_table(histogram, true, table);
}

void ImageProcessingLibrary::calculate_local_mapping_function_clip(BBitmap* bitmap, int32 left,
	int32 top, int32 size, int32 clip_limit, uint8* table)
{
	int32 counts[kLevels];
	if (!tile_histogram(bitmap, left, top, size, counts))
		return;
	int64 clip = std::max<int64>(clip_limit, 1);
	if (clip < kLargestVectorClip && size <= kLargestVectorTile && cpu_has_avx512_vbmi()
		&& clipped_table_512(counts, (int32)clip, table))
		return;
	int64 histogram[kLevels];
	bool rising = clip_and_cumulate_histogram(counts, clip, histogram);
	equalization_table(histogram, rising, table);
}

int32 ImageProcessingLibrary::grayscale_teq(BBitmap* bitmap, int32 tile_size)
{
	equalize(bitmap, tile_size, [bitmap, tile_size](int32 x, int32 y, uint8* table) {
		calculate_local_mapping_function(bitmap, x, y, tile_size, table);
	});
	return 0;
}

int32 ImageProcessingLibrary::grayscale_clteq(BBitmap* bitmap, int32 tile_size, int32 clip_limit)
{
	equalize(bitmap, tile_size, [bitmap, tile_size, clip_limit](int32 x, int32 y, uint8* table) {
		calculate_local_mapping_function_clip(bitmap, x, y, tile_size, clip_limit, table);
	});
	return 0;
}

#include "LevelStretch.h"

#include <CpuFeatures.h>

#include <immintrin.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const long double kFullRange = 255.0L;

void lower(LevelRange& range, uint8 level)
{
	range.lowest = std::min(range.lowest, level);
}

void raise(LevelRange& range, uint8 level)
{
	range.highest = std::max(range.highest, level);
}

void widen(LevelRange& range, uint8 level)
{
	lower(range, level);
	raise(range, level);
}

}  // namespace

ChannelRanges measure_level_ranges_plain(const uint32* words, int32 count)
{
	// The lowest and highest level with a non-zero histogram count are the channel's minimum
	// and maximum, so those are taken directly.
	ChannelRanges ranges;
	for (int32 i = 0; i < count; i++) {
		uint32 word = words[i];
		widen(ranges.blue, (uint8)word);
		widen(ranges.green, (uint8)(word >> 8));
		widen(ranges.red, (uint8)(word >> 16));
	}
	return ranges;
}

ChannelRanges measure_level_ranges(const uint32* words, int32 count)
{
	// Byte-wise minimum and maximum of four words at a time (SSE2, part of every x86-64
	// processor): byte k of the two registers holds the range of byte k mod 4 of the words seen,
	// the same minima and maxima that the word-by-word walk finds.
	const int32 kWordsPerStep = 4;
	__m128i lowest = _mm_set1_epi8((char)0xFF);
	__m128i highest = _mm_setzero_si128();
	int32 i = 0;
	for (; i + kWordsPerStep <= count; i += kWordsPerStep) {
		__m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
		lowest = _mm_min_epu8(lowest, four);
		highest = _mm_max_epu8(highest, four);
	}
	uint32 lowestWords[kWordsPerStep];
	uint32 highestWords[kWordsPerStep];
	_mm_storeu_si128(reinterpret_cast<__m128i*>(lowestWords), lowest);
	_mm_storeu_si128(reinterpret_cast<__m128i*>(highestWords), highest);
	ChannelRanges ranges = measure_level_ranges_plain(words + i, count - i);
	for (int32 k = 0; k < kWordsPerStep; k++) {
		lower(ranges.blue, (uint8)lowestWords[k]);
		lower(ranges.green, (uint8)(lowestWords[k] >> 8));
		lower(ranges.red, (uint8)(lowestWords[k] >> 16));
		raise(ranges.blue, (uint8)highestWords[k]);
		raise(ranges.green, (uint8)(highestWords[k] >> 8));
		raise(ranges.red, (uint8)(highestWords[k] >> 16));
	}
	return ranges;
}

void join_ranges(ChannelRanges& into, const ChannelRanges& part)
{
	for (auto [target, source] : {std::pair{&into.blue, &part.blue},
			 std::pair{&into.green, &part.green}, std::pair{&into.red, &part.red}}) {
		target->lowest = std::min(target->lowest, source->lowest);
		target->highest = std::max(target->highest, source->highest);
	}
}

uint8 stretched_level(uint8 level, LevelRange range)
{
	// One level, or none: the quotient below would divide by zero; such a channel becomes 0.
	if (range.highest <= range.lowest)
		return 0;
	if (level < range.lowest || level > range.highest)
		return 0;
	// Quotient and product in extended precision, then truncated; the result lies in 0 ... 255.
	long double offset = (long double)level - (long double)range.lowest;
	long double span = (long double)range.highest - (long double)range.lowest;
	return (uint8)(int32)(offset / span * kFullRange);
}

LevelStretchTable::LevelStretchTable(const ChannelRanges& ranges) : fRanges(ranges)
{
	for (int32 level = 0; level < 256; level++) {
		fBlue[level] = stretched_level((uint8)level, ranges.blue);
		fGreen[level] = (uint32)stretched_level((uint8)level, ranges.green) << 8;
		fRed[level] = (uint32)stretched_level((uint8)level, ranges.red) << 16;
	}
}

void LevelStretchTable::StretchWords(uint32* words, int32 count) const
{
	uint32 multipliers[3];
	if (cpu_has_avx2() && _LinearMultipliers(multipliers)) {
		_StretchWordsAvx2(words, count, multipliers);
		return;
	}
	_StretchWordsTable(words, count);
}

namespace {

const int32 kMultiplierShift = 16;

// The level of `offset` (level − lowest) through a multiplier, as the vector code computes it.
uint32 through_multiplier(uint32 offset, uint32 multiplier)
{
	return (offset * multiplier) >> kMultiplierShift;
}

// A multiplier that gives `table`'s stretched level (shifted down by `shift`) for every level
// of `range`, or false. The stretch is floor(offset × 255 / span), so the rounded-up quotient
// 255 × 2^16 / span, or one next to it, serves; each candidate is checked level by level, and
// the product must stay within 32 bits.
bool channel_multiplier(const uint32* table, int32 shift, LevelRange range, uint32* multiplier)
{
	if (range.highest <= range.lowest) {
		*multiplier = 0;  // one level: every pixel of the channel becomes 0
		return table[range.lowest] == 0;
	}
	uint64 span = range.highest - range.lowest;
	uint64 rounded = ((255ull << kMultiplierShift) + span - 1) / span;
	for (uint64 candidate = rounded - 1; candidate <= rounded + 1; candidate++) {
		if (span * candidate > UINT32_MAX)
			break;
		bool fits = true;
		for (int32 level = range.lowest; level <= range.highest && fits; level++) {
			uint32 expected = table[level] >> shift;
			fits =
				through_multiplier((uint32)(level - range.lowest), (uint32)candidate) == expected;
		}
		if (fits) {
			*multiplier = (uint32)candidate;
			return true;
		}
	}
	return false;
}

}  // namespace

bool LevelStretchTable::_LinearMultipliers(uint32 multipliers[3]) const
{
	return channel_multiplier(fBlue, 0, fRanges.blue, &multipliers[0])
		&& channel_multiplier(fGreen, 8, fRanges.green, &multipliers[1])
		&& channel_multiplier(fRed, 16, fRanges.red, &multipliers[2]);
}

// Eight words at a time: each byte widened to a 32-bit lane, the channel's lowest level taken
// off and the product with its multiplier shifted down, as through_multiplier does; the alpha
// lane is multiplied by 0 and the old alpha put back. The two packs work within 128-bit halves
// and leave the words in the order 0 2 4 6 1 3 5 7, which the final permutation undoes.
__attribute__((target("avx2"))) void LevelStretchTable::_StretchWordsAvx2(uint32* words,
	int32 count, const uint32 multipliers[3]) const
{
	const __m256i lowest = _mm256_setr_epi32(fRanges.blue.lowest, fRanges.green.lowest,
		fRanges.red.lowest, 0, fRanges.blue.lowest, fRanges.green.lowest, fRanges.red.lowest, 0);
	const __m256i factor =
		_mm256_setr_epi32((int32)multipliers[0], (int32)multipliers[1], (int32)multipliers[2], 0,
			(int32)multipliers[0], (int32)multipliers[1], (int32)multipliers[2], 0);
	const __m256i alphaMask = _mm256_set1_epi32((int32)0xFF000000u);
	const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
	int32 i = 0;
	for (; i + 8 <= count; i += 8) {
		__m256i* at = reinterpret_cast<__m256i*>(words + i);
		__m256i word = _mm256_loadu_si256(at);
		__m128i firstFour = _mm256_castsi256_si128(word);
		__m128i lastFour = _mm256_extracti128_si256(word, 1);
		__m128i pairs[4] = {firstFour, _mm_srli_si128(firstFour, 8), lastFour,
			_mm_srli_si128(lastFour, 8)};
		__m256i levels[4];
		for (int32 k = 0; k < 4; k++) {
			__m256i offsets = _mm256_sub_epi32(_mm256_cvtepu8_epi32(pairs[k]), lowest);
			levels[k] = _mm256_srli_epi32(_mm256_mullo_epi32(offsets, factor), kMultiplierShift);
		}
		__m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(levels[0], levels[1]),
			_mm256_packus_epi32(levels[2], levels[3]));
		__m256i stretched = _mm256_permutevar8x32_epi32(bytes, inOrder);
		_mm256_storeu_si256(at, _mm256_or_si256(stretched, _mm256_and_si256(word, alphaMask)));
	}
	for (; i < count; i++)
		StretchWord(words[i]);
}

void LevelStretchTable::_StretchWordsTable(uint32* words, int32 count) const
{
	// Green and blue together index one table of 65536 words, built from the two channel tables
	// (so every word gets the same levels as through StretchWord): two lookups a pixel instead
	// of three. Building it pays off only on larger layers.
	const int32 kPairs = 1 << 16;
	if (count < kPairs) {
		for (int32 i = 0; i < count; i++)
			StretchWord(words[i]);
		return;
	}
	std::vector<uint32> greenBlue(kPairs);
	for (int32 pair = 0; pair < kPairs; pair++)
		greenBlue[pair] = fGreen[pair >> 8] | fBlue[pair & 0xFF];
	for (int32 i = 0; i < count; i++) {
		uint32 word = words[i];
		words[i] = (word & 0xFF000000u) | greenBlue[word & 0xFFFF] | fRed[(word >> 16) & 0xFF];
	}
}

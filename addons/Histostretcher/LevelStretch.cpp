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

namespace {

// A value for blue, green and red of each of the four words whose 16-bit lanes a register holds;
// 0 for alpha.
__attribute__((target("avx2"))) __m256i channel_lanes(uint32 blue, uint32 green, uint32 red)
{
	return _mm256_set1_epi64x((int64)((uint64)red << 32 | (uint64)green << 16 | blue));
}

// The multiplier's high and low 16 bits for each channel's lanes.
struct SplitMultipliers {
	__m256i high;
	__m256i low;
};

// (offset × multiplier) >> 16 for offsets of at most 255, as offset × the multiplier's high half
// plus the high half of offset × its low half: offset × high × 2^16 is a whole multiple of 2^16,
// and both terms fit in 16 bits since their sum is a level.
__attribute__((target("avx2"))) __m256i stretched_lanes(__m256i levels, __m256i lowest,
	const SplitMultipliers& multipliers)
{
	__m256i offsets = _mm256_sub_epi16(levels, lowest);
	return _mm256_add_epi16(_mm256_mullo_epi16(offsets, multipliers.high),
		_mm256_mulhi_epu16(offsets, multipliers.low));
}

}  // namespace

// Eight words at a time, each byte widened to a 16-bit lane (the unpacks work within 128-bit
// halves, and the pack after them puts the bytes back where they were). The alpha lane is
// multiplied by 0 and the old alpha put back.
__attribute__((target("avx2"))) void LevelStretchTable::_StretchWordsAvx2(uint32* words,
	int32 count, const uint32 multipliers[3]) const
{
	const uint32 kHalf = 0xFFFF;
	const __m256i lowest =
		channel_lanes(fRanges.blue.lowest, fRanges.green.lowest, fRanges.red.lowest);
	const SplitMultipliers split = {channel_lanes(multipliers[0] >> kMultiplierShift,
										multipliers[1] >> kMultiplierShift,
										multipliers[2] >> kMultiplierShift),
		channel_lanes(multipliers[0] & kHalf, multipliers[1] & kHalf, multipliers[2] & kHalf)};
	const __m256i alphaMask = _mm256_set1_epi32((int32)0xFF000000u);
	const __m256i zero = _mm256_setzero_si256();
	int32 i = 0;
	for (; i + 8 <= count; i += 8) {
		__m256i* at = reinterpret_cast<__m256i*>(words + i);
		__m256i word = _mm256_loadu_si256(at);
		__m256i bytes =
			_mm256_packus_epi16(stretched_lanes(_mm256_unpacklo_epi8(word, zero), lowest, split),
				stretched_lanes(_mm256_unpackhi_epi8(word, zero), lowest, split));
		_mm256_storeu_si256(at, _mm256_or_si256(bytes, _mm256_and_si256(word, alphaMask)));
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

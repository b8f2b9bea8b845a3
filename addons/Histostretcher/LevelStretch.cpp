#include "LevelStretch.h"

#include <emmintrin.h>

#include <algorithm>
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

LevelStretchTable::LevelStretchTable(const ChannelRanges& ranges)
{
	for (int32 level = 0; level < 256; level++) {
		fBlue[level] = stretched_level((uint8)level, ranges.blue);
		fGreen[level] = (uint32)stretched_level((uint8)level, ranges.green) << 8;
		fRed[level] = (uint32)stretched_level((uint8)level, ranges.red) << 16;
	}
}

void LevelStretchTable::StretchWords(uint32* words, int32 count) const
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

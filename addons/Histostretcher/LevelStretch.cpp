#include "LevelStretch.h"

#include <algorithm>

namespace {

const long double kFullRange = 255.0L;

void widen(LevelRange& range, uint8 level)
{
	range.lowest = std::min(range.lowest, level);
	range.highest = std::max(range.highest, level);
}

}  // namespace

ChannelRanges measure_level_ranges(const uint32* words, int32 count)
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
		fGreen[level] = stretched_level((uint8)level, ranges.green);
		fRed[level] = stretched_level((uint8)level, ranges.red);
	}
}

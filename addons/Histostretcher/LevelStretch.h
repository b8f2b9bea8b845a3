// Stretching each colour channel's range of levels onto the full range 0-255.
#ifndef HISTOSTRETCHER_LEVEL_STRETCH_H
#define HISTOSTRETCHER_LEVEL_STRETCH_H

#include <SupportDefs.h>

// The lowest and highest level that occur in one channel. A channel without pixels keeps the
// starting values, lowest 255 and highest 0.
struct LevelRange {
	uint8 lowest = 255;
	uint8 highest = 0;
};

struct ChannelRanges {
	LevelRange blue;
	LevelRange green;
	LevelRange red;
};

// The level ranges of blue (bits 0-7), green (8-15) and red (16-23) over `count` pixel words.
// Four words at a time in vector registers.
ChannelRanges measure_level_ranges(const uint32* words, int32 count);
// The same, word by word.
ChannelRanges measure_level_ranges_plain(const uint32* words, int32 count);
// Widens `into` by `part`, the ranges of other words: the ranges of both sets of words.
void join_ranges(ChannelRanges& into, const ChannelRanges& part);

// The new value of `level` in a channel whose levels span `range`: the range's lowest level
// maps to 0, its highest to 255, the levels between linearly, truncated. A channel of one
// level (or none) maps to 0. Levels outside the range are never looked up and give 0.
uint8 stretched_level(uint8 level, LevelRange range);

// The stretch of all three channels as lookup tables.
class LevelStretchTable {
public:
	explicit LevelStretchTable(const ChannelRanges& ranges);

	// Replaces blue, green and red of `word` by their stretched levels; alpha stays.
	void StretchWord(uint32& word) const
	{
		word = (word & 0xFF000000u) | fRed[(word >> 16) & 0xFF] | fGreen[(word >> 8) & 0xFF]
			| fBlue[word & 0xFF];
	}

	// StretchWord on `count` words, whose levels all lie within the ranges the table was made
	// for (as when the ranges were measured over these words).
	void StretchWords(uint32* words, int32 count) const;

private:
	// The stretch of each channel as ((level − lowest) × multiplier) >> 16 in 32 bits, when one
	// multiplier a channel gives the table's value for every level of its range; false when
	// some channel has none.
	bool _LinearMultipliers(uint32 multipliers[3]) const;
	void _StretchWordsTable(uint32* words, int32 count) const;
	void _StretchWordsAvx2(uint32* words, int32 count, const uint32 multipliers[3]) const;

	ChannelRanges fRanges;
	// Each stretched level already in its byte of the word.
	uint32 fBlue[256];
	uint32 fGreen[256];
	uint32 fRed[256];
};

#endif

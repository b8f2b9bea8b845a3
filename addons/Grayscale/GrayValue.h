// The gray value of one pixel: the weighted sum of its channels, truncated.
#ifndef GRAYSCALE_GRAY_VALUE_H
#define GRAYSCALE_GRAY_VALUE_H

#include <SupportDefs.h>

// The defining form: each channel times its weight, the exact product rounded once to single
// precision; the three floats summed exactly in double; the sum truncated.
uint8 gray_value_plain(uint8 red, uint8 green, uint8 blue);

// The same value from tables of the three rounded products in fixed point. Every nonzero
// product is a float of at least 0.114, whose last bit is worth 2^-27 or more: scaled by 2^27
// each product is an exact integer, the sum of three is exact in 64 bits, and truncating the
// sum is a shift.
class GrayValueTables {
public:
	GrayValueTables();

	uint8 Value(uint8 red, uint8 green, uint8 blue) const
	{
		return (uint8)((fGreen[green] + fBlue[blue] + fRed[red]) >> kFractionBits);
	}

	// Converts one pixel word in place; the alpha byte stays.
	void ConvertWord(uint32& word) const
	{
		uint32 v = Value((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
		word = (word & 0xFF000000u) | (v << 16) | (v << 8) | v;
	}

private:
	static const int32 kFractionBits = 27;

	uint64 fRed[256];
	uint64 fGreen[256];
	uint64 fBlue[256];
};

// Converts `count` pixel words in place, each as GrayValueTables::ConvertWord does. On a
// processor with AVX2 eight words go at a time in double-precision lanes; elsewhere the
// tables serve.
void convert_gray_words(uint32* words, int32 count, const GrayValueTables& tables);

#endif

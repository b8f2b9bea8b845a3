// The gray value of one pixel: the weighted sum of its channels, truncated.
#ifndef GRAYSCALE_GRAY_VALUE_H
#define GRAYSCALE_GRAY_VALUE_H

#include <SupportDefs.h>

// The defining form: each channel times its weight, the exact product rounded once to single
// precision; the three floats summed exactly in double; the sum truncated.
uint8 gray_value_plain(uint8 red, uint8 green, uint8 blue);

// The same value from tables of the three rounded products.
class GrayValueTables {
public:
	GrayValueTables();

	uint8 Value(uint8 red, uint8 green, uint8 blue) const
	{
		double sum = (double)fGreen[green] + ((double)fBlue[blue] + (double)fRed[red]);
		return (uint8)(int32)sum;
	}

	// Converts one pixel word in place; the alpha byte stays.
	void ConvertWord(uint32& word) const
	{
		uint32 v = Value((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
		word = (word & 0xFF000000u) | (v << 16) | (v << 8) | v;
	}

private:
	float fRed[256];
	float fGreen[256];
	float fBlue[256];
};

#endif

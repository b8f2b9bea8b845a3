// The gray value of one pixel: the weighted sum of its channels, truncated.
#ifndef GRAYSCALE_GRAY_VALUE_H
#define GRAYSCALE_GRAY_VALUE_H

#include <SupportDefs.h>

// The defining form: each channel times its weight, the exact product rounded once to single
// precision; the three floats summed exactly in double; the sum truncated.
uint8 gray_value_plain(uint8 red, uint8 green, uint8 blue);

// The same value in integers. With the weights in thousandths, q = 299 red + 587 green +
// 114 blue is a thousand times the sum of the exact products. Each rounded product is within
// half a unit in its last place of the exact one (2^-17 for green's, less for the others), so
// their sum lies within 2^-16 of q / 1000: where q is not a multiple of 1000 the sum truncates
// as q / 1000 does, its fraction being at least 0.001 from a whole number. Where it is one
// (every gray pixel, and about one colour in a thousand), the rounding errors decide between
// q / 1000 and one less. For such a colour blue is fixed by red and green (114 blue is fixed
// modulo 1000, and 114 x 500 is the first multiple of 1000), so one bit per pair of red and
// green holds the answer.
class GrayValueTables {
public:
	GrayValueTables();

	uint8 Value(uint8 red, uint8 green, uint8 blue) const
	{
		uint32 q = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
		uint32 value = q / kWeightScale;
		if (value * kWeightScale == q)
			value -= OneLower(red, green);
		return (uint8)value;
	}

	// Converts one pixel word in place; the alpha byte stays.
	void ConvertWord(uint32& word) const
	{
		uint32 v = Value((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
		word = (word & 0xFF000000u) | (v << 16) | (v << 8) | v;
	}

	// The bits, one for each pair red × 256 + green (the word's bits 8 to 23), 32 to a word: set
	// where the colour of that red and green whose q is a multiple of 1000 comes out one lower.
	const uint32* LowerBits() const { return fLowerBits; }

	static const uint32 kRedWeight = 299;
	static const uint32 kGreenWeight = 587;
	static const uint32 kBlueWeight = 114;
	static const uint32 kWeightScale = 1000;

private:
	uint32 OneLower(uint8 red, uint8 green) const
	{
		uint32 pair = (uint32)red << 8 | green;
		return (fLowerBits[pair >> 5] >> (pair & 31)) & 1;
	}

	static const int32 kPairs = 256 * 256;

	uint32 fLowerBits[kPairs / 32];
};

// Converts `count` pixel words in place, each as GrayValueTables::ConvertWord does. On a
// processor with AVX2 eight words go at a time; elsewhere word by word.
void convert_gray_words(uint32* words, int32 count, const GrayValueTables& tables);

#endif

#include "GrayValue.h"

#include <cmath>

namespace {

const double kRedWeight = 0.299;
const double kGreenWeight = 0.587;
const double kBlueWeight = 0.114;

// The product of an 8-bit value and a weight is exact in extended precision; it is rounded
// once, to single precision.
float weighted(uint8 value, double weight)
{
	return (float)((long double)value * (long double)weight);
}

}  // namespace

uint8 gray_value_plain(uint8 red, uint8 green, uint8 blue)
{
	float pb = weighted(blue, kBlueWeight);
	float pg = weighted(green, kGreenWeight);
	float pr = weighted(red, kRedWeight);
	double sum = (double)pg + ((double)pb + (double)pr);
	return (uint8)(int32)sum;
}

namespace {

uint64 fixed_point(float product, int32 fractionBits)
{
	return (uint64)std::ldexp((double)product, fractionBits);  // exact: see the header
}

}  // namespace

GrayValueTables::GrayValueTables()
{
	for (int32 v = 0; v < 256; v++) {
		fRed[v] = fixed_point(weighted((uint8)v, kRedWeight), kFractionBits);
		fGreen[v] = fixed_point(weighted((uint8)v, kGreenWeight), kFractionBits);
		fBlue[v] = fixed_point(weighted((uint8)v, kBlueWeight), kFractionBits);
	}
}

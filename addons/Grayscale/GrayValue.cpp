#include "GrayValue.h"

#include <CpuFeatures.h>

#include <immintrin.h>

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

namespace {

// A weight as the sum of a float of 16 significant bits and a float for the rest.
struct SplitWeight {
	float high;
	float low;
};

SplitWeight split_weight(double weight)
{
	const int32 kHighBits = 16;
	int32 exponent;
	std::frexp(weight, &exponent);
	double scale = std::ldexp(1.0, kHighBits - exponent);
	float high = (float)(std::floor(weight * scale) / scale);
	return SplitWeight{high, (float)(weight - (double)high)};
}

// The rounded products of eight 8-bit values and a weight, in single precision: a value of
// 8 bits times the 16-bit high part is exact in a float, so only the small remainder's product
// and the sum round. For each of the 256 values of each channel this gives the float that the
// exact product rounded once gives (the tests compare every colour).
__attribute__((target("avx2"))) __m256 weighted_avx2(__m256i values, SplitWeight weight)
{
	__m256 value = _mm256_cvtepi32_ps(values);
	return _mm256_add_ps(_mm256_mul_ps(value, _mm256_set1_ps(weight.high)),
		_mm256_mul_ps(value, _mm256_set1_ps(weight.low)));
}

// pg + (pb + pr) in double, exact, truncated: four lanes.
__attribute__((target("avx2"))) __m128i truncated_sum_avx2(__m128 pb, __m128 pg, __m128 pr)
{
	__m256d sum =
		_mm256_add_pd(_mm256_cvtps_pd(pg), _mm256_add_pd(_mm256_cvtps_pd(pb), _mm256_cvtps_pd(pr)));
	return _mm256_cvttpd_epi32(sum);
}

__attribute__((target("avx2"))) __m256i gray_values_avx2(__m256i red, __m256i green, __m256i blue)
{
	static const SplitWeight redWeight = split_weight(kRedWeight);
	static const SplitWeight greenWeight = split_weight(kGreenWeight);
	static const SplitWeight blueWeight = split_weight(kBlueWeight);
	__m256 pb = weighted_avx2(blue, blueWeight);
	__m256 pg = weighted_avx2(green, greenWeight);
	__m256 pr = weighted_avx2(red, redWeight);
	__m128i low = truncated_sum_avx2(_mm256_castps256_ps128(pb), _mm256_castps256_ps128(pg),
		_mm256_castps256_ps128(pr));
	__m128i high = truncated_sum_avx2(_mm256_extractf128_ps(pb, 1), _mm256_extractf128_ps(pg, 1),
		_mm256_extractf128_ps(pr, 1));
	return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) void convert_gray_words_avx2(uint32* words, int32 count,
	const GrayValueTables& tables)
{
	const __m256i lowByte = _mm256_set1_epi32(0xFF);
	const __m256i alphaMask = _mm256_set1_epi32((int32)0xFF000000u);
	int32 i = 0;
	for (; i + 8 <= count; i += 8) {
		__m256i* at = reinterpret_cast<__m256i*>(words + i);
		__m256i word = _mm256_loadu_si256(at);
		__m256i blue = _mm256_and_si256(word, lowByte);
		__m256i green = _mm256_and_si256(_mm256_srli_epi32(word, 8), lowByte);
		__m256i red = _mm256_and_si256(_mm256_srli_epi32(word, 16), lowByte);
		__m256i v = gray_values_avx2(red, green, blue);
		__m256i gray =
			_mm256_or_si256(v, _mm256_or_si256(_mm256_slli_epi32(v, 8), _mm256_slli_epi32(v, 16)));
		_mm256_storeu_si256(at, _mm256_or_si256(gray, _mm256_and_si256(word, alphaMask)));
	}
	for (; i < count; i++)
		tables.ConvertWord(words[i]);
}

}  // namespace

void convert_gray_words(uint32* words, int32 count, const GrayValueTables& tables)
{
	if (cpu_has_avx2()) {
		convert_gray_words_avx2(words, count, tables);
		return;
	}
	for (int32 i = 0; i < count; i++)
		tables.ConvertWord(words[i]);
}

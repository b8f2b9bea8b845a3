#include "GrayValue.h"

#include <CpuFeatures.h>

#include <immintrin.h>

#include <array>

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

GrayValueTables::GrayValueTables() : fLowerBits()
{
	// The blue whose weighted level has each remainder modulo 1000, where one has it.
	const int32 kNone = -1;
	std::array<int32, kWeightScale> blueOf;
	blueOf.fill(kNone);
	for (int32 blue = 0; blue < 256; blue++)
		blueOf[kBlueWeight * blue % kWeightScale] = blue;
	for (int32 pair = 0; pair < kPairs; pair++) {
		uint32 red = pair >> 8, green = pair & 0xFF;
		uint32 partial = (kRedWeight * red + kGreenWeight * green) % kWeightScale;
		int32 blue = blueOf[(kWeightScale - partial) % kWeightScale];
		if (blue == kNone)
			continue;
		uint32 q = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
		if (gray_value_plain(red, green, blue) != q / kWeightScale)
			fLowerBits[pair >> 5] |= 1u << (pair & 31);
	}
}

namespace {

// Eight words at a time, as GrayValueTables::Value: the weighted sum q of each word in 32-bit
// lanes by multiply-adds of 16-bit halves (blue and red; green and alpha, weight 0); q / 1000
// as the truncation of q × 0.001 + 2^-11 in single precision. q is exact in a float and the
// rounded product lies within 2^-15 of q / 1000, whose fraction is 0 or in 0.001 ... 0.999, so
// the offset lifts an exact quotient clear of the whole number below it and takes no other
// past the one above. Lanes where q is a multiple of 1000 then take the table's bit.
__attribute__((target("avx2"))) void convert_gray_words_avx2(uint32* words, int32 count,
	const GrayValueTables& tables)
{
	typedef GrayValueTables Tables;
	const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
	const __m256i blueAndRed =
		_mm256_set1_epi32((int32)(Tables::kRedWeight << 16 | Tables::kBlueWeight));
	const __m256i greenAndAlpha = _mm256_set1_epi32((int32)Tables::kGreenWeight);
	const __m256i scale = _mm256_set1_epi32((int32)Tables::kWeightScale);
	const __m256 thousandth = _mm256_set1_ps(0.001f);
	const __m256 lift = _mm256_set1_ps(0x1p-11f);
	const __m256i pairMask = _mm256_set1_epi32(0xFFFF);
	const __m256i bitMask = _mm256_set1_epi32(31);
	const __m256i one = _mm256_set1_epi32(1);
	const __m256i alphaMask = _mm256_set1_epi32((int32)0xFF000000u);
	// The value's byte into blue, green and red of each word.
	const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,
		0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
	const int* lowerBits = reinterpret_cast<const int*>(tables.LowerBits());
	int32 i = 0;
	for (; i + 8 <= count; i += 8) {
		__m256i* at = reinterpret_cast<__m256i*>(words + i);
		__m256i word = _mm256_loadu_si256(at);
		__m256i high = _mm256_srli_epi32(word, 8);
		__m256i q =
			_mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(word, evenBytes), blueAndRed),
				_mm256_madd_epi16(_mm256_and_si256(high, evenBytes), greenAndAlpha));
		__m256 quotient = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(q), thousandth), lift);
		__m256i value = _mm256_cvttps_epi32(quotient);
		__m256i whole = _mm256_cmpeq_epi32(_mm256_madd_epi16(value, scale), q);
		if (!_mm256_testz_si256(whole, whole)) {
			__m256i pair = _mm256_and_si256(high, pairMask);
			__m256i bits = _mm256_i32gather_epi32(lowerBits, _mm256_srli_epi32(pair, 5), 4);
			__m256i lower =
				_mm256_and_si256(_mm256_srlv_epi32(bits, _mm256_and_si256(pair, bitMask)), one);
			value = _mm256_sub_epi32(value, _mm256_and_si256(lower, whole));
		}
		__m256i gray = _mm256_shuffle_epi8(value, spread);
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

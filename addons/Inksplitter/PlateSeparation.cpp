#include "PlateSeparation.h"

#include "InksplitterManipulatorSettings.h"

#include <ColorConverter.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const uint32 kAlphaMask = 0xFF000000u;
const uint32 kColourMask = 0x00FFFFFFu;

// The inks of `color` with every ink but the plate's set to 0.
cmyk_color plate_inks(const cmyk_color& color, int32 plate)
{
	cmyk_color inks = {0, 0, 0, 0, color.alpha};
	switch (plate) {
		case CYAN_PLATE:
			inks.cyan = color.cyan;
			break;
		case MAGENTA_PLATE:
			inks.magenta = color.magenta;
			break;
		case YELLOW_PLATE:
			inks.yellow = color.yellow;
			break;
		default:
			inks.black = color.black;
			break;
	}
	return inks;
}

// The byte of the word that a chromatic plate prints in (cyan takes red away, magenta green,
// yellow blue), as a mask; 0 for the black plate.
uint32 plate_channel_mask(int32 plate)
{
	switch (plate) {
		case CYAN_PLATE:
			return 0x00FF0000u;
		case MAGENTA_PLATE:
			return 0x0000FF00u;
		case YELLOW_PLATE:
			return 0x000000FFu;
		default:
			return 0;
	}
}

// Why the folded form gives the converter's bits: the converter's black is k = 255 - M and
// its ink for a channel c is (255 - c) - k = M - c. Printing that ink alone gives
// 255 - (M - c) in its channel and 255 - 0 in the others; printing black alone gives
// 255 - k = M in all three. No step leaves 0..255, so the converter's 8-bit arithmetic never
// wraps. In the word, "255 - (M - c) in the plate's byte, 255 elsewhere" is the complement of
// (M - c) masked to that byte.
uint32 folded_plate(uint32 word, uint32 channelMask)
{
	uint32 red = (word >> 16) & 0xFF;
	uint32 green = (word >> 8) & 0xFF;
	uint32 blue = word & 0xFF;
	uint32 largest = std::max({red, green, blue});
	uint32 alpha = word & kAlphaMask;
	uint32 largestBytes = largest * 0x010101u;
	if (channelMask == 0)
		return alpha | largestBytes;
	// Bytewise M - c never borrows, since M >= c in every byte.
	uint32 inks = largestBytes - (word & kColourMask);
	return alpha | (kColourMask & ~(inks & channelMask));
}

#if defined(__SSE2__)

// folded_plate on four words at once: the maximum of the three bytes by byte-wise maxima of
// the word shifted by 8 and 16 bits, spread back to the three bytes by shifts, and the ink
// M - c by a byte-wise saturating subtraction (which never saturates, since M >= c).
// Returns the number of words done, a multiple of 4; the caller does the rest.
size_t folded_plate_vectors(const uint32* source, uint32* target, size_t count, uint32 channelMask)
{
	const __m128i alphaMask = _mm_set1_epi32((int)kAlphaMask);
	const __m128i colourMask = _mm_set1_epi32((int)kColourMask);
	const __m128i lowByte = _mm_set1_epi32(0xFF);
	const __m128i plateMask = _mm_set1_epi32((int)channelMask);
	size_t done = 0;
	for (; done + 4 <= count; done += 4) {
		__m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done));
		__m128i colour = _mm_and_si128(words, colourMask);
		__m128i largest = _mm_max_epu8(colour, _mm_srli_epi32(colour, 8));
		largest = _mm_and_si128(_mm_max_epu8(largest, _mm_srli_epi32(colour, 16)), lowByte);
		largest = _mm_or_si128(largest, _mm_slli_epi32(largest, 8));
		largest = _mm_or_si128(largest, _mm_slli_epi32(largest, 16));
		largest = _mm_and_si128(largest, colourMask);
		__m128i plate;
		if (channelMask == 0) {
			plate = largest;
		} else {
			__m128i inks = _mm_and_si128(_mm_subs_epu8(largest, colour), plateMask);
			plate = _mm_andnot_si128(inks, colourMask);
		}
		plate = _mm_or_si128(plate, _mm_and_si128(words, alphaMask));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(target + done), plate);
	}
	return done;
}

#else

size_t folded_plate_vectors(const uint32*, uint32*, size_t, uint32)
{
	return 0;
}

#endif

}  // namespace

uint32 plate_word(uint32 word, int32 plate)
{
	return folded_plate(word, plate_channel_mask(plate));
}

void separate_plate(const uint32* source, uint32* target, size_t count, int32 plate)
{
	uint32 channelMask = plate_channel_mask(plate);
	size_t done = folded_plate_vectors(source, target, count, channelMask);
	for (size_t i = done; i < count; i++)
		target[i] = folded_plate(source[i], channelMask);
}

void separate_plate_through_converter(const uint32* source, uint32* target, size_t count,
	int32 plate)
{
	ColorConverter converter;
	for (size_t i = 0; i < count; i++) {
		converter.SetColor(source[i]);
		cmyk_color inks = plate_inks(converter.cmyk, plate);
		converter.SetColor(inks);
		target[i] = converter.packed;
	}
}

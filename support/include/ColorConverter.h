// One colour held as RGB, as CMYK inks and as a B_RGB32 pixel word at once: each SetColor
// takes the colour in one form and computes the other two.
#ifndef SUPPORT_COLOR_CONVERTER_H
#define SUPPORT_COLOR_CONVERTER_H

#include <GraphicsDefs.h>
#include <SupportDefs.h>

class RandomNumberGenerator;

// Four inks and an alpha byte, each 0 ... 255.
struct cmyk_color {
	uint8 cyan;
	uint8 magenta;
	uint8 yellow;
	uint8 black;
	uint8 alpha;

	bool operator==(const cmyk_color& o) const
	{
		return cyan == o.cyan && magenta == o.magenta && yellow == o.yellow && black == o.black
			&& alpha == o.alpha;
	}
	bool operator!=(const cmyk_color& o) const { return !(*this == o); }
};

class ColorConverter {
public:
	// Makes the generator; the colour fields are undefined until the first SetColor.
	ColorConverter();
	// Deletes the generator.
	~ColorConverter();

	ColorConverter(const ColorConverter&) = delete;
	ColorConverter& operator=(const ColorConverter&) = delete;

	// From red, green, blue and alpha. The inks take full black generation: black is
	// 255 - max(red, green, blue) and each ink is what remains above it.
	void SetColor(const rgb_color& color);
	// From a pixel word 0xAARRGGBB; inks as for an rgb_color.
	void SetColor(uint32 word);
	// From inks: `cmyk` takes the record as given, then the record itself is changed: black is
	// added to each of cyan, magenta and yellow (8-bit sums, wrapping past 255). The RGB form
	// is 255 minus each summed ink, with the record's alpha.
	void SetColor(cmyk_color& color);

	rgb_color rgb;
	cmyk_color cmyk;
	uint32 packed;  // blue in bits 0-7, green 8-15, red 16-23, alpha 24-31
	RandomNumberGenerator* random_generator;  // owned; no conversion draws from it
};

#endif

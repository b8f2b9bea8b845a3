/*
 * Holds one colour in three forms at once: RGB, CMYK and a packed word with blue in the lowest
 * byte and alpha in the highest. Each SetColor overload takes one form and rewrites all three. The
 * random generator is owned from construction to destruction and plays no part in the conversions.
 */
#include <ColorConverter.h>

#include <RandomNumberGenerator.h>

#include <algorithm>

namespace {

const int32 kGeneratorSeed = 1235179;
const int32 kGeneratorLength = 1025;

uint32 pack(const rgb_color& color)
{
	return (uint32)color.blue | (uint32)color.green << 8 | (uint32)color.red << 16
		| (uint32)color.alpha << 24;
}

// Full black generation in 8-bit unsigned arithmetic; at least one ink is always 0.
cmyk_color inks_of(const rgb_color& color)
{
	uint8 cyan = (uint8)(255 - color.red);
	uint8 magenta = (uint8)(255 - color.green);
	uint8 yellow = (uint8)(255 - color.blue);
	// Red 200, green 100, blue 50 give 55, 155 and 205; black takes the shared 55, leaving 0, 100
	// and 150.
	uint8 black = std::min({cyan, magenta, yellow});
	return {(uint8)(cyan - black), (uint8)(magenta - black), (uint8)(yellow - black), black,
		color.alpha};
}

}  // namespace

ColorConverter::ColorConverter()
	: random_generator(new RandomNumberGenerator(kGeneratorSeed, kGeneratorLength))
{
}

ColorConverter::~ColorConverter()
{
	delete random_generator;
}

void ColorConverter::SetColor(const rgb_color& color)
{
	rgb = color;
	cmyk = inks_of(color);
	packed = pack(color);
}

void ColorConverter::SetColor(uint32 word)
{
	packed = word;
	rgb.red = (uint8)(word >> 16);
	rgb.green = (uint8)(word >> 8);
	rgb.blue = (uint8)word;
	rgb.alpha = (uint8)(word >> 24);
	cmyk = inks_of(rgb);
}

void ColorConverter::SetColor(cmyk_color& color)
{
	// Stored before black is added in, so the member keeps separate inks while the caller's record
	// changes. Sums wrap modulo 256: 200 + 100 gives 44.
	cmyk = color;
	// Callers see the summed inks in their record after the call.
	color.cyan = (uint8)(color.cyan + color.black);
	color.magenta = (uint8)(color.magenta + color.black);
	color.yellow = (uint8)(color.yellow + color.black);
	rgb.red = (uint8)(255 - color.cyan);
	rgb.green = (uint8)(255 - color.magenta);
	rgb.blue = (uint8)(255 - color.yellow);
	rgb.alpha = color.alpha;
	packed = pack(rgb);
}

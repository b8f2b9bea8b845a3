// Colours, colour spaces and the screen's colour map.
#ifndef _GRAPHICS_DEFS_H
#define _GRAPHICS_DEFS_H

#include <SupportDefs.h>

struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	rgb_color& set_to(uint8 r, uint8 g, uint8 b, uint8 a = 255)
	{
		red = r;
		green = g;
		blue = b;
		alpha = a;
		return *this;
	}
	bool operator==(const rgb_color& o) const
	{
		return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
	}
	bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

// The screen's 256-entry colour map and the inverse map from 15-bit RGB to an index.
struct color_map {
	int32 id;
	rgb_color color_list[256];
	uint8 inversion_map[256];
	uint8 index_map[32768];
};

enum color_space {
	B_NO_COLOR_SPACE = 0x0000,
	B_RGB32 = 0x0008,   // bytes blue, green, red, unused (alpha)
	B_RGBA32 = 0x2008,  // bytes blue, green, red, alpha
	B_CMAP8 = 0x0004,   // one byte per pixel: an index into the screen's colour map
	B_GRAY8 = 0x0002,
};

// An 8 x 8 bit mask that chooses, per pixel, the high colour (bit set) or the low colour.
// (Named apart from the word "pattern", which clients use freely for their own functions.)
struct drawing_pattern {
	uint8 data[8];

	bool operator==(const drawing_pattern& o) const
	{
		for (int i = 0; i < 8; i++) {
			if (data[i] != o.data[i])
				return false;
		}
		return true;
	}
	bool operator!=(const drawing_pattern& o) const { return !(*this == o); }
};

extern _EXPORT const drawing_pattern B_SOLID_HIGH;  // every pixel in the high colour
extern _EXPORT const drawing_pattern B_SOLID_LOW;   // every pixel in the low colour

// Bytes that one pixel of a colour space takes; 0 for an unknown space.
_EXPORT int32 bytes_per_pixel(color_space space);

#endif

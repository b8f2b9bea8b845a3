#include "PlateSeparation.h"

#include "InksplitterManipulatorSettings.h"

#include <ColorConverter.h>

namespace {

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

}  // namespace

void separate_plate(const uint32* source, uint32* target, size_t count, int32 plate)
{
	ColorConverter converter;
	for (size_t i = 0; i < count; i++) {
		converter.SetColor(source[i]);
		cmyk_color inks = plate_inks(converter.cmyk, plate);
		converter.SetColor(inks);
		target[i] = converter.packed;
	}
}

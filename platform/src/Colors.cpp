// The interface's colours and tints.
#include <InterfaceDefs.h>

#include <algorithm>

namespace {

const rgb_color kPanelBackground = {216, 216, 216, 255};
const rgb_color kUnknownColor = {0, 0, 0, 255};

// One channel towards white by `tint` in 0 ... 1, truncated.
uint8 lighten(uint8 channel, float tint)
{
	return (uint8)(255.0f - (255.0f - channel) * tint);
}

// One channel towards black by `tint` in 1 ... 2, truncated.
uint8 darken(uint8 channel, float tint)
{
	return (uint8)(channel * (2.0f - tint));
}

}  // namespace

rgb_color ui_color(color_which which)
{
	switch (which) {
		case B_PANEL_BACKGROUND_COLOR:
			return kPanelBackground;
		default:
			return kUnknownColor;
	}
}

rgb_color tint_color(rgb_color color, float tint)
{
	tint = std::clamp(tint, B_LIGHTEN_MAX_TINT, B_DARKEN_MAX_TINT);
	rgb_color result = color;
	if (tint < B_NO_TINT) {
		result.red = lighten(color.red, tint);
		result.green = lighten(color.green, tint);
		result.blue = lighten(color.blue, tint);
	} else {
		result.red = darken(color.red, tint);
		result.green = darken(color.green, tint);
		result.blue = darken(color.blue, tint);
	}
	return result;
}

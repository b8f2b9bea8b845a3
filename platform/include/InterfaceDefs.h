// Constants of windows and views.
#ifndef _INTERFACE_DEFS_H
#define _INTERFACE_DEFS_H

#include <GraphicsDefs.h>

enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_MODAL_WINDOW = 3,
	B_DOCUMENT_WINDOW = 11,
	B_BORDERED_WINDOW = 20,
	B_FLOATING_WINDOW = 21,
};

enum {
	B_NOT_MOVABLE = 0x00000001,
	B_NOT_CLOSABLE = 0x00000020,
	B_NOT_ZOOMABLE = 0x00000040,
	B_NOT_MINIMIZABLE = 0x00004000,
	B_NOT_RESIZABLE = 0x00000002,
	B_ASYNCHRONOUS_CONTROLS = 0x00080000,
};

#define B_CURRENT_WORKSPACE 0

// Mouse buttons, as bits of a buttons word.
enum {
	B_PRIMARY_MOUSE_BUTTON = 0x01,
	B_SECONDARY_MOUSE_BUTTON = 0x02,
	B_TERTIARY_MOUSE_BUTTON = 0x04,
};

// View resizing modes and flags.
enum {
	B_FOLLOW_NONE = 0,
	B_FOLLOW_LEFT = 0x1,
	B_FOLLOW_RIGHT = 0x2,
	B_FOLLOW_TOP = 0x10,
	B_FOLLOW_BOTTOM = 0x20,
	B_FOLLOW_LEFT_RIGHT = B_FOLLOW_LEFT | B_FOLLOW_RIGHT,
	B_FOLLOW_TOP_BOTTOM = B_FOLLOW_TOP | B_FOLLOW_BOTTOM,
	B_FOLLOW_ALL_SIDES = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
	B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
};

enum {
	B_WILL_DRAW = 0x02000000,
	B_PULSE_NEEDED = 0x01000000,
	B_NAVIGABLE = 0x04000000,
	B_FRAME_EVENTS = 0x00800000,
	B_FULL_UPDATE_ON_RESIZE = 0x80000000,
	B_SUBPIXEL_PRECISE = 0x00040000,
};

// Modifier keys, as bits of the word that modifiers() returns.
enum {
	B_SHIFT_KEY = 0x00000001,
	B_COMMAND_KEY = 0x00000002,
	B_CONTROL_KEY = 0x00000004,
	B_CAPS_LOCK = 0x00000008,
	B_OPTION_KEY = 0x00000040,
};

// The modifier keys held down now, from the platform's input source (PlatformTesting.h).
_EXPORT uint32 modifiers();

// Colours of the user interface.
enum color_which {
	B_PANEL_BACKGROUND_COLOR = 1,
};

// The colour the interface uses for `which`: the panel background is (216, 216, 216), opaque.
// An unknown `which` gives opaque black.
_EXPORT rgb_color ui_color(color_which which);

// Tints: 1.0 leaves a colour as it is, 0.0 makes it white and 2.0 black.
const float B_LIGHTEN_MAX_TINT = 0.0f;
const float B_LIGHTEN_2_TINT = 0.385f;
const float B_LIGHTEN_1_TINT = 0.590f;
const float B_NO_TINT = 1.0f;
const float B_DARKEN_1_TINT = 1.147f;
const float B_DARKEN_2_TINT = 1.295f;
const float B_DARKEN_3_TINT = 1.407f;
const float B_DARKEN_4_TINT = 1.555f;
const float B_DARKEN_MAX_TINT = 2.0f;

// `color` moved towards white (tint < 1: each channel c becomes 255 - (255 - c) * tint) or
// towards black (tint >= 1: c * (2 - tint)), in single precision and truncated; alpha is kept.
// Tints outside 0 ... 2 are taken as the nearer end.
_EXPORT rgb_color tint_color(rgb_color color, float tint);

#endif

// The input source's reading side, used by views.
#ifndef PLATFORM_INPUT_PRIVATE_H
#define PLATFORM_INPUT_PRIVATE_H

#include <Point.h>

// Takes the mouse's state (the oldest queued one, if any) in screen coordinates.
void platform_read_mouse(BPoint* where, uint32* buttons);

#endif

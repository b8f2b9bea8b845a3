/*
 * Tests a point against a layer's size, counted from 0,0 whatever the bounds' origin.
 */
#include <SessionInputs.h>

namespace host {

bool lies_on_layer(BPoint point, BRect bounds)
{
	float width = bounds.IntegerWidth() + 1, height = bounds.IntegerHeight() + 1;
	return point.x >= 0 && point.x < width && point.y >= 0 && point.y < height;
}

}  // namespace host

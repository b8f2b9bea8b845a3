#include <SessionInputs.h>

namespace host {

bool lies_on_layer(BPoint point, BRect bounds)
{
	float width = bounds.IntegerWidth() + 1, height = bounds.IntegerHeight() + 1;
	return point.x >= 0 && point.x < width && point.y >= 0 && point.y < height;
}

const char* first_interactive_option(const SessionInputs& inputs)
{
	if (!inputs.actions.empty())
		return inputs.actions[0].kind == UserAction::kSet ? "--set" : "--click";
	if (inputs.preview)
		return "--preview";
	if (inputs.rough)
		return "--rough";
	return nullptr;
}

}  // namespace host

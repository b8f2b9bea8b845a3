// What a session is asked to do, whoever asks: the controls to operate and the clicks to make,
// in order, and whether the preview is kept instead of the accepted result. The command line
// and the browser page both make these; the sessions know nothing of either.
#ifndef HOST_SESSION_INPUTS_H
#define HOST_SESSION_INPUTS_H

#include <Point.h>
#include <Rect.h>

#include <string>
#include <vector>

namespace host {

// One control operated by its label, or one mouse press on the layer.
struct UserAction {
	enum Kind { kSet, kClick } kind = kSet;
	std::string text;   // as the user gave it, for messages
	std::string label;  // kSet: the control's label and the value to give it
	std::string value;
	float x = 0;  // kClick: the pixel pressed, finite
	float y = 0;
	bool secondary = false;
};

// The inputs of one run of an interactive add-on.
struct SessionInputs {
	std::vector<UserAction> actions;  // in the order given
	bool preview = false;             // keep the preview after the last action, not accepted
	bool rough = false;               // previews without full quality
};

// LABEL=VALUE as --set takes it, split at the first '='; throws UsageError without a label.
UserAction parse_setting(const std::string& text);

// X,Y[,primary|secondary] as --click takes it; throws UsageError saying which part is wrong.
UserAction parse_click(const std::string& text);
// The click a pointer or a caller gives at (x, y), with its text as --click would take it.
UserAction click_at(float x, float y, bool secondary);

// True when `point` lies on a pixel of a layer with `bounds`: x from 0 up to (not including)
// its width, y likewise.
bool lies_on_layer(BPoint point, BRect bounds);

// The first option given in `inputs` that only interactive add-ons take ("--set", "--click",
// "--preview" or "--rough"), for the message that refuses it to a one-shot add-on; NULL when
// there is none.
const char* first_interactive_option(const SessionInputs& inputs);

}  // namespace host

#endif

// The controls of a configuration view as the host operates them: found by label, described
// for `describe`, and set to a value as a user would set them.
#ifndef HOST_VIEW_CONTROLS_H
#define HOST_VIEW_CONTROLS_H

#include <View.h>

#include <string>
#include <vector>

class BCheckBox;
class BControl;
class BMenuField;

namespace Tessaline {
namespace Interface {
class NumberControl;
}
}  // namespace Tessaline

namespace host {

// The kinds of items a configuration view shows the host; view_kind_name gives each its name,
// as `describe` prints it and the page's JSON carries it.
enum class ViewKind { kMenu, kNumberField, kCheckBox, kControl, kLabel };

// "menu", "number field", "check box", "control" (any other control) or "label" (a string
// view).
const char* view_kind_name(ViewKind kind);

// One control of a configuration view, as `describe` lists it.
struct ControlDescription {
	std::string label;   // the control's label; its view name when it has no label
	std::string kind;    // view_kind_name of its kind
	std::string values;  // the values it takes, e.g. "whole numbers 0 to 99999"
	std::string shown;   // the value it shows now
};

// A control or string view of a configuration view as a browser page shows it.
struct ViewItem {
	std::string label;  // as ControlDescription's; a string view's text
	ViewKind kind = ViewKind::kLabel;
	std::vector<std::string> choices;  // a menu's item labels
	int32 minimum = 0;                 // a number field's range
	int32 maximum = 0;
	std::string value;    // a menu's marked item, a number, "on" or "off", or a label's text
	bool hidden = false;  // hidden, by itself or by a parent below the view's root
	bool enabled = true;
};

// A control of a configuration view that the host knows how to operate.
struct Operable {
	BView* view = nullptr;
	Tessaline::Interface::NumberControl* number = nullptr;
	BCheckBox* checkBox = nullptr;
	BMenuField* menuField = nullptr;
	BControl* control = nullptr;  // any other control: a whole-number value

	// The control's label, or its view name when it has none.
	std::string Label() const;
	// kMenu, kNumberField, kCheckBox or kControl.
	ViewKind Kind() const;
};

// The operable controls below `root`, in tree order; a control's own children are not
// searched.
std::vector<Operable> collect_operables(BView* root);

// The control labelled `label` (or with that view name); else the one whose label equals it in
// all but letter case. `owner` names the add-on in messages. Throws UsageError, with the
// choices, when there is none or several.
const Operable& find_operable(const std::vector<Operable>& operables, const std::string& label,
	const std::string& owner);

ControlDescription describe(const Operable& operable);

// The operable controls and the string views below `root`, in tree order, as ViewItems. Call
// it on the view's window thread.
std::vector<ViewItem> describe_view_items(BView* root);

// Does what a user does to set `operable` to `value`: picks the menu item labelled `value`
// (letter case as find_operable allows), types the number, or sets the check box "on" or
// "off". Returns true when that invoked the control; setting a number or a check box to what
// it shows is no change. Throws UsageError for a value the control does not take. Call it on
// the view's window thread, as a user's input arrives.
bool operate(const Operable& operable, const std::string& value);

// find_operable and operate on the controls below `root`.
bool operate_control(BView* root, const std::string& label, const std::string& value,
	const std::string& owner);

}  // namespace host

#endif

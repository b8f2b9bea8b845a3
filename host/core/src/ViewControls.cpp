/*
 * Finds the controls in a tree of views, describes them and sets them from text. as_operable sorts
 * a view into an Operable, whose typed pointers decide its kind; item_of, describe and operate
 * then switch on that kind. The tree is walked depth first in child order, and collect_view_items
 * takes in plain text views as well. operate_control joins the steps: collect, find by label,
 * operate. Labels that match nothing and values a control does not take end in a UsageError.
 */
#include <ViewControls.h>

#include <HostErrors.h>
#include <MessageText.h>
#include <NearestChoice.h>

#include <CheckBox.h>
#include <Control.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <NumberControl.h>
#include <StringView.h>

#include <cstdlib>

namespace host {

using Tessaline::Interface::NumberControl;

namespace {

const char* const kOn = "on";
const char* const kOff = "off";

// The index of the one text of `choices` that equals `wanted` in all but letter case, or -1
// when none does. Throws UsageError, naming the matches, when several do: `what` says what
// was asked for, e.g. "\"Mode\" has several items".
int32 match_in_all_but_case(const std::vector<std::string>& choices, const std::string& wanted,
	const std::string& what)
{
	std::vector<std::string> matches;
	int32 match = -1;
	for (size_t i = 0; i < choices.size(); i++) {
		if (equal_in_all_but_case(choices[i], wanted)) {
			matches.push_back(choices[i]);
			match = (int32)i;
		}
	}
	if (matches.size() > 1) {
		throw UsageError(what + " that differ from " + quoted(wanted)
			+ " only in letter case: " + quoted_list(matches) + "; give one of them exactly");
	}
	return match;
}

// The index of `wanted` among `choices`: the one equal to it, else the one equal in all but
// letter case; -1 when there is none. Throws UsageError as match_in_all_but_case does.
int32 find_choice(const std::vector<std::string>& choices, const std::string& wanted,
	const std::string& what)
{
	// An exact match is looked for first, so with the items "Blur" and "blur" a request for "blur"
	// gives index 1 instead of the error about several matches.
	for (size_t i = 0; i < choices.size(); i++) {
		if (choices[i] == wanted)
			return (int32)i;
	}
	return match_in_all_but_case(choices, wanted, what);
}

// Fills `operable` and returns true when the view is a menu field or a control. For a menu field
// `control` stays null, which is why later code tests `menuField` first; a number field or check
// box has `control` set as well as its own pointer.
bool as_operable(BView* view, Operable* operable)
{
	*operable = Operable{view};
	if ((operable->menuField = dynamic_cast<BMenuField*>(view)) != nullptr)
		return true;
	operable->control = dynamic_cast<BControl*>(view);
	if (operable->control == nullptr)
		return false;
	operable->number = dynamic_cast<NumberControl*>(view);
	operable->checkBox = dynamic_cast<BCheckBox*>(view);
	return true;
}

// Goes into a child only when the child is not operable itself, so the inner views of a menu field
// or control are not listed as controls of their own.
void collect_operables(BView* root, std::vector<Operable>* operables)
{
	for (int32 i = 0; i < root->CountChildren(); i++) {
		BView* child = root->ChildAt(i);
		Operable operable;
		if (as_operable(child, &operable))
			operables->push_back(operable);
		else
			collect_operables(child, operables);
	}
}

// Gives one entry per item in menu order, so an index into the list is also the index for ItemAt;
// operate relies on this. A null menu gives an empty list.
std::vector<std::string> menu_item_labels(const BMenu* menu)
{
	std::vector<std::string> labels;
	for (int32 i = 0; menu != nullptr && i < menu->CountItems(); i++)
		labels.push_back(menu->ItemAt(i)->Label());
	return labels;
}

std::string number_range(const NumberControl* number)
{
	return "whole numbers " + std::to_string(number->MinNumber()) + " to "
		+ std::to_string(number->MaxNumber());
}

bool parse_whole_number(const std::string& text, int32* number)
{
	if (text.empty())
		return false;
	char* end = nullptr;
	long long value = std::strtoll(text.c_str(), &end, 10);
	// `end` stops at the first character that is not part of the number, so "12a" fails, as does
	// "abc", where nothing is read. strtoll clamps on overflow to a value beyond the int32 range,
	// so numbers too long for it fail here too.
	if (*end != '\0' || value < INT32_MIN || value > INT32_MAX)
		return false;
	*number = (int32)value;
	return true;
}

// The marked item's label is the field's value; with no menu or no mark, the label of the field's
// own menu item stands in.
std::string marked_label(const BMenuField* field)
{
	BMenu* menu = field->Menu();
	BMenuItem* marked = menu != nullptr ? menu->FindMarked() : nullptr;
	return marked != nullptr ? marked->Label() : field->MenuItem()->Label();
}

ViewItem item_of(const Operable& operable, BView* root)
{
	ViewItem item;
	item.label = operable.Label();
	item.kind = operable.Kind();
	// Hidden is judged as seen from `root`, so a hidden parent between the two counts, but the
	// state of what lies above `root` does not.
	item.hidden = operable.view->IsHidden(root);
	if (operable.control != nullptr)
		item.enabled = operable.control->IsEnabled();
	switch (item.kind) {
		case ViewKind::kMenu:
			item.choices = menu_item_labels(operable.menuField->Menu());
			item.value = marked_label(operable.menuField);
			break;
		case ViewKind::kNumberField:
			item.minimum = operable.number->MinNumber();
			item.maximum = operable.number->MaxNumber();
			item.value = operable.number->Text();
			break;
		case ViewKind::kCheckBox:
			item.value = operable.checkBox->Value() != B_CONTROL_OFF ? kOn : kOff;
			break;
		case ViewKind::kControl:
		// Operable::Kind never returns kLabel; it is listed so that the switch covers each kind.
		case ViewKind::kLabel:
			item.value = std::to_string(operable.control->Value());
			break;
	}
	return item;
}

void collect_view_items(BView* root, BView* parent, std::vector<ViewItem>* items)
{
	for (int32 i = 0; i < parent->CountChildren(); i++) {
		BView* child = parent->ChildAt(i);
		Operable operable;
		if (as_operable(child, &operable)) {
			items->push_back(item_of(operable, root));
		} else if (BStringView* text = dynamic_cast<BStringView*>(child)) {
			ViewItem item;
			// A text view has no separate value, so its text serves as both.
			item.label = item.value = text->Text();
			item.kind = ViewKind::kLabel;
			item.hidden = text->IsHidden(root);
			items->push_back(item);
		} else {
			collect_view_items(root, child, items);
		}
	}
}

struct KindName {
	ViewKind kind;
	const char* name;
};

const KindName kKindNames[] = {
	{ViewKind::kMenu, "menu"},
	{ViewKind::kNumberField, "number field"},
	{ViewKind::kCheckBox, "check box"},
	{ViewKind::kControl, "control"},
	{ViewKind::kLabel, "label"},
};

}  // namespace

const char* view_kind_name(ViewKind kind)
{
	for (const KindName& entry : kKindNames) {
		if (entry.kind == kind)
			return entry.name;
	}
	// A kind without an entry in the table goes by the general name.
	return "control";
}

// The narrower kinds are tested before the general one, because number fields and check boxes are
// controls too and would otherwise be handled as plain whole numbers.
ViewKind Operable::Kind() const
{
	if (menuField != nullptr)
		return ViewKind::kMenu;
	if (number != nullptr)
		return ViewKind::kNumberField;
	if (checkBox != nullptr)
		return ViewKind::kCheckBox;
	return ViewKind::kControl;
}

// A view with an empty label goes by its view name, so messages and lookups still have something
// to call it.
std::string Operable::Label() const
{
	const char* label = "";
	if (menuField != nullptr)
		label = menuField->Label();
	else if (control != nullptr)
		label = control->Label();
	return *label != '\0' ? label : view->Name();
}

// The result points into the view tree and owns none of it, so it must not be used after the views
// are deleted. A null root gives an empty list.
std::vector<Operable> collect_operables(BView* root)
{
	std::vector<Operable> operables;
	if (root != nullptr)
		collect_operables(root, &operables);
	return operables;
}

// Returns a reference into `operables`, which must outlive it. The first control whose label or
// view name equals `label` wins; only when none does are the labels compared without regard to
// case.
const Operable& find_operable(const std::vector<Operable>& operables, const std::string& label,
	const std::string& owner)
{
	std::vector<std::string> labels;
	for (const Operable& operable : operables) {
		if (operable.Label() == label || label == operable.view->Name())
			return operable;
		labels.push_back(operable.Label());
	}
	if (labels.empty()) {
		throw UsageError(owner + " has no controls to set " + quoted(label)
			+ " in; addon-host describe says what it takes");
	}
	// The loop ended without returning, so `labels` has one entry for each operable and the index
	// found fits both lists.
	int32 index = match_in_all_but_case(labels, label, "there are several controls");
	if (index < 0) {
		std::string nearest = did_you_mean(label, labels, true);
		throw UsageError("no control " + quoted(label) + nearest
			+ (nearest.empty() ? "; the controls are " : " The controls are ")
			+ quoted_list(labels));
	}
	return operables[index];
}

ControlDescription describe(const Operable& operable)
{
	ControlDescription description;
	description.label = operable.Label();
	description.kind = view_kind_name(operable.Kind());
	switch (operable.Kind()) {
		case ViewKind::kMenu:
			description.values = quoted_list(menu_item_labels(operable.menuField->Menu()));
			description.shown = quoted(marked_label(operable.menuField));
			break;
		case ViewKind::kNumberField:
			description.values = number_range(operable.number);
			description.shown = operable.number->Text();
			break;
		case ViewKind::kCheckBox:
			description.values = std::string(kOn) + " or " + kOff;
			description.shown = operable.checkBox->Value() != B_CONTROL_OFF ? kOn : kOff;
			break;
		case ViewKind::kControl:
		case ViewKind::kLabel:
			description.values = "whole numbers";
			description.shown = std::to_string(operable.control->Value());
			break;
	}
	return description;
}

std::vector<ViewItem> describe_view_items(BView* root)
{
	std::vector<ViewItem> items;
	if (root != nullptr)
		collect_view_items(root, root, &items);
	return items;
}

// Returns false when the control already has the value and is left alone, so nothing is invoked; a
// menu choice always counts as a change. Text that does not fit the control throws before the
// control is touched.
bool operate(const Operable& operable, const std::string& value)
{
	std::string label = quoted(operable.Label());
	int32 number;
	switch (operable.Kind()) {
		case ViewKind::kMenu: {
			BMenu* menu = operable.menuField->Menu();
			// A null menu gives no items, so find_choice returns -1 and the throw below comes
			// before `menu` is used.
			std::vector<std::string> items = menu_item_labels(menu);
			int32 index = find_choice(items, value, label + " has several items");
			if (index < 0) {
				std::string nearest = did_you_mean(value, items, true);
				throw UsageError(label + " has no item " + quoted(value) + nearest
					+ (nearest.empty() ? "; the items are " : " The items are ")
					+ quoted_list(items));
			}
			// Picking an item always invokes it, the marked one too.
			menu->ItemAt(index)->Invoke();
			return true;
		}
		case ViewKind::kNumberField:
			if (!operable.number->Parse(value.c_str(), &number)) {
				throw UsageError(
					label + " takes " + number_range(operable.number) + ", not " + quoted(value));
			}
			if (number == operable.number->Value())
				return false;
			return operable.number->TypeText(value.c_str());
		case ViewKind::kCheckBox: {
			bool on = equal_in_all_but_case(value, kOn);
			if (!on && !equal_in_all_but_case(value, kOff))
				throw UsageError(label + " takes on or off, not " + quoted(value));
			bool ticked = operable.checkBox->Value() != B_CONTROL_OFF;
			// The click below flips the box whatever its state, so without this return "on" would
			// untick a ticked box.
			if (ticked == on)
				return false;
			operable.checkBox->MouseDown(BPoint(0, 0));  // a click flips the box and invokes
			return true;
		}
		case ViewKind::kControl:
		case ViewKind::kLabel:
			break;
	}
	// Plain controls arrive here from the break above; the other kinds have returned or thrown.
	if (!parse_whole_number(value, &number))
		throw UsageError(label + " takes a whole number, not " + quoted(value));
	if (number == operable.control->Value())
		return false;
	// The value is set before Invoke, so that whoever receives the control's message finds the new
	// value in place.
	operable.control->SetValue(number);
	operable.control->Invoke();
	return true;
}

bool operate_control(BView* root, const std::string& label, const std::string& value,
	const std::string& owner)
{
	// Collected anew on each call, so controls added or removed since the last one are taken into
	// account.
	std::vector<Operable> operables = collect_operables(root);
	return operate(find_operable(operables, label, owner), value);
}

}  // namespace host

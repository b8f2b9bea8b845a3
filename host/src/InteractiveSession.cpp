#include <InteractiveSession.h>
#include <OneShotSession.h>

#include <HostErrors.h>
#include <MessageText.h>
#include <ProgressWindow.h>

#include <AddOnTypes.h>
#include <CheckBox.h>
#include <Looper.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <NumberControl.h>

#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace host {

using Tessaline::Interface::NumberControl;

// The host's end of the view's messenger: counts the settings-changed notices.
class NoticeLooper : public BLooper {
public:
	NoticeLooper() : BLooper("settings notices") {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != HS_MANIPULATOR_FINISHED) {
			BLooper::MessageReceived(message);
			return;
		}
		std::lock_guard<std::mutex> guard(fMutex);
		fCount++;
		fChanged.notify_all();
	}

	int64 Count()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fCount;
	}

	// True when at least `count` notices arrived within `timeout` microseconds.
	bool WaitForCount(int64 count, bigtime_t timeout)
	{
		std::unique_lock<std::mutex> guard(fMutex);
		return fChanged.wait_for(guard, std::chrono::microseconds(timeout),
			[this, count] { return fCount >= count; });
	}

private:
	std::mutex fMutex;
	std::condition_variable fChanged;
	int64 fCount = 0;
};

namespace {

const char* const kOn = "on";
const char* const kOff = "off";
const float kWindowLeft = 100.0f;
const float kWindowTop = 100.0f;

const char* const kClickForm = "--click takes X,Y or X,Y,secondary";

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
	for (size_t i = 0; i < choices.size(); i++) {
		if (choices[i] == wanted)
			return (int32)i;
	}
	return match_in_all_but_case(choices, wanted, what);
}

// A control of a configuration view that the host knows how to operate.
struct Operable {
	BView* view;
	NumberControl* number = nullptr;
	BCheckBox* checkBox = nullptr;
	BMenuField* menuField = nullptr;
	BControl* control = nullptr;  // any other control: a whole-number value

	std::string Label() const
	{
		const char* label = "";
		if (menuField != nullptr)
			label = menuField->Label();
		else if (control != nullptr)
			label = control->Label();
		return *label != '\0' ? label : view->Name();
	}
};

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

// The operable controls below `root`, in tree order; a control's own children are not
// searched.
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

ControlDescription describe(const Operable& operable)
{
	ControlDescription description;
	description.label = operable.Label();
	if (operable.menuField != nullptr) {
		BMenu* menu = operable.menuField->Menu();
		description.kind = "menu";
		description.values = quoted_list(menu_item_labels(menu));
		BMenuItem* marked = menu != nullptr ? menu->FindMarked() : nullptr;
		description.shown = marked != nullptr ? quoted(marked->Label())
											  : quoted(operable.menuField->MenuItem()->Label());
	} else if (operable.number != nullptr) {
		description.kind = "number field";
		description.values = number_range(operable.number);
		description.shown = operable.number->Text();
	} else if (operable.checkBox != nullptr) {
		description.kind = "check box";
		description.values = std::string(kOn) + " or " + kOff;
		description.shown = operable.checkBox->Value() != B_CONTROL_OFF ? kOn : kOff;
	} else {
		description.kind = "control";
		description.values = "whole numbers";
		description.shown = std::to_string(operable.control->Value());
	}
	return description;
}

bool parse_whole_number(const std::string& text, int32* number)
{
	if (text.empty())
		return false;
	char* end = nullptr;
	long long value = std::strtoll(text.c_str(), &end, 10);
	if (*end != '\0' || value < INT32_MIN || value > INT32_MAX)
		return false;
	*number = (int32)value;
	return true;
}

// A finite number: "nan", "inf" and numbers too large for a float are not.
bool parse_float(const std::string& text, float* number)
{
	if (text.empty())
		return false;
	char* end = nullptr;
	*number = std::strtof(text.c_str(), &end);
	return *end == '\0' && std::isfinite(*number);
}

// Splits LABEL=VALUE at the first '='.
bool split_setting(const std::string& setting, std::string* label, std::string* value)
{
	size_t equals = setting.find('=');
	if (equals == std::string::npos || equals == 0)
		return false;
	*label = setting.substr(0, equals);
	*value = setting.substr(equals + 1);
	return true;
}

struct Click {
	float x;
	float y;
	bool secondary;
};

float click_coordinate(const std::string& click, const std::string& text)
{
	float number;
	if (!parse_float(text, &number)) {
		throw UsageError(
			"--click " + quoted(click) + ": " + quoted(text) + " is not a number; " + kClickForm);
	}
	return number;
}

// X,Y[,primary|secondary]; throws UsageError saying which part is wrong.
Click parse_click(const std::string& text)
{
	std::vector<std::string> parts;
	size_t start = 0;
	while (true) {
		size_t comma = text.find(',', start);
		parts.push_back(text.substr(start, comma - start));
		if (comma == std::string::npos)
			break;
		start = comma + 1;
	}
	if (parts.size() < 2 || parts.size() > 3)
		throw UsageError(std::string(kClickForm) + ", not " + quoted(text));
	Click click;
	click.x = click_coordinate(text, parts[0]);
	click.y = click_coordinate(text, parts[1]);
	click.secondary = parts.size() == 3 && equal_in_all_but_case(parts[2], "secondary");
	if (parts.size() == 3 && !click.secondary && !equal_in_all_but_case(parts[2], "primary")) {
		throw UsageError("--click " + quoted(text) + ": the button is primary or secondary, not "
			+ quoted(parts[2]));
	}
	return click;
}

// Does what a user does to set `operable` to `value`; true when that invoked the control.
bool operate(const Operable& operable, const std::string& value)
{
	std::string label = quoted(operable.Label());
	if (operable.menuField != nullptr) {
		BMenu* menu = operable.menuField->Menu();
		std::vector<std::string> items = menu_item_labels(menu);
		int32 index = find_choice(items, value, label + " has several items");
		if (index < 0) {
			throw UsageError(
				label + " has no item " + quoted(value) + "; the items are " + quoted_list(items));
		}
		// Picking an item always invokes it, the marked one too.
		menu->ItemAt(index)->Invoke();
		return true;
	}
	if (operable.number != nullptr) {
		int32 number;
		if (!operable.number->Parse(value.c_str(), &number)) {
			throw UsageError(
				label + " takes " + number_range(operable.number) + ", not " + quoted(value));
		}
		if (number == operable.number->Value())
			return false;
		return operable.number->TypeText(value.c_str());
	}
	if (operable.checkBox != nullptr) {
		bool on = equal_in_all_but_case(value, kOn);
		if (!on && !equal_in_all_but_case(value, kOff))
			throw UsageError(label + " takes on or off, not " + quoted(value));
		bool ticked = operable.checkBox->Value() != B_CONTROL_OFF;
		if (ticked == on)
			return false;
		operable.checkBox->MouseDown(BPoint(0, 0));  // a click flips the box and invokes
		return true;
	}
	int32 number;
	if (!parse_whole_number(value, &number))
		throw UsageError(label + " takes a whole number, not " + quoted(value));
	if (number == operable.control->Value())
		return false;
	operable.control->SetValue(number);
	operable.control->Invoke();
	return true;
}

}  // namespace

InteractiveSession::InteractiveSession(WindowGUIManipulator& manipulator, BBitmap* layer,
	Selection* selection, bool fullQuality, const std::string& title)
	: fManipulator(manipulator),
	  fLayer(layer),
	  fSelection(selection),
	  fFullQuality(fullQuality),
	  fNotices(new NoticeLooper),
	  fTasks(new LooperTasks)
{
	fNotices->Run();
	fView = fManipulator.MakeConfigurationView(BMessenger(fNotices));

	BRect frame = fView != nullptr ? fView->Frame() : BRect(0, 0, 0, 0);
	fWindow = new BWindow(BRect(kWindowLeft, kWindowTop, kWindowLeft + frame.Width(),
							  kWindowTop + frame.Height()),
		title.c_str(), B_TITLED_WINDOW, B_NOT_RESIZABLE | B_ASYNCHRONOUS_CONTROLS);
	// A new window is locked by its maker: the tree is built before its thread runs.
	if (fView != nullptr)
		fWindow->AddChild(fView);
	fImageView = new BView(layer->Bounds(), "image_view", B_FOLLOW_NONE, B_WILL_DRAW);
	fImageView->Hide();
	fWindow->AddChild(fImageView);
	fWindow->AddHandler(fTasks.get());
	fWindow->Show();
}

InteractiveSession::~InteractiveSession()
{
	fWindow->Lock();
	if (fView != nullptr)
		fView->RemoveSelf();
	fWindow->RemoveHandler(fTasks.get());
	fWindow->Quit();
	fNotices->Lock();
	fNotices->Quit();
}

std::vector<ControlDescription> InteractiveSession::DescribeControls()
{
	std::vector<ControlDescription> descriptions;
	fTasks->Run([this, &descriptions] {
		std::vector<Operable> operables;
		if (fView != nullptr)
			collect_operables(fView, &operables);
		for (const Operable& operable : operables)
			descriptions.push_back(describe(operable));
	});
	return descriptions;
}

void InteractiveSession::Set(const std::string& label, const std::string& value)
{
	int64 before = fNotices->Count();
	bool changed = false;
	// The control is found and operated on the window's thread, as a user's input would be.
	fTasks->Run([this, &label, &value, &changed] {
		std::vector<Operable> operables;
		if (fView != nullptr)
			collect_operables(fView, &operables);
		std::vector<std::string> labels;
		for (const Operable& operable : operables) {
			if (operable.Label() == label || label == operable.view->Name()) {
				changed = operate(operable, value);
				return;
			}
			labels.push_back(operable.Label());
		}
		if (labels.empty()) {
			throw UsageError(std::string(fManipulator.ReturnName()) + " has no controls to set "
				+ quoted(label) + " in; addon-host describe says what it takes");
		}
		int32 index = match_in_all_but_case(labels, label, "there are several controls");
		if (index < 0) {
			throw UsageError(
				"no control " + quoted(label) + "; the controls are " + quoted_list(labels));
		}
		changed = operate(operables[index], value);
	});
	if (!changed)
		return;
	if (!fNotices->WaitForCount(before + 1, kNoticeTimeout)) {
		throw RunError(quoted(label)
			+ " changed but no settings-changed notice arrived "
			  "within "
			+ std::to_string(kNoticeTimeout / 1000000) + " seconds");
	}
	_AnswerNotices();
}

void InteractiveSession::Click(float x, float y, bool secondary)
{
	uint32 buttons = secondary ? B_SECONDARY_MOUSE_BUTTON : B_PRIMARY_MOUSE_BUTTON;
	fWindow->Lock();
	fManipulator.MouseDown(BPoint(x, y), buttons, fImageView, true);
	fWindow->Unlock();
	// The preview after the press also answers any notice that the press brought.
	fAnswered = fNotices->Count();
	_Preview();
}

BBitmap* InteractiveSession::Accept(BStatusBar* statusBar)
{
	std::unique_ptr<ManipulatorSettings> settings(fManipulator.ReturnSettings());
	// Under the window's lock for the reason _Preview gives.
	fWindow->Lock();
	BBitmap* result = fManipulator.ManipulateBitmap(settings.get(), fLayer, fSelection, statusBar);
	fWindow->Unlock();
	return result;
}

void InteractiveSession::_AnswerNotices()
{
	for (int64 received = fNotices->Count(); fAnswered < received; fAnswered++)
		_Preview();
}

void InteractiveSession::_Preview()
{
	// The views call the manipulator's ChangeSettings from their window's thread, while
	// handling a control's message with the window locked. Holding the same lock here keeps
	// such a change from tearing the settings record that the preview reads.
	BRegion updated;
	fWindow->Lock();
	fManipulator.PreviewBitmap(fSelection, fFullQuality, &updated);
	fWindow->Unlock();
	fPreviews++;
}

// True when (x, y) lies on a pixel of a layer with `bounds`.
bool on_layer(const Click& click, BRect bounds)
{
	float width = bounds.IntegerWidth() + 1, height = bounds.IntegerHeight() + 1;
	return click.x >= 0 && click.x < width && click.y >= 0 && click.y < height;
}

void check_actions(const std::vector<UserAction>& actions, BRect layerBounds)
{
	for (const UserAction& action : actions) {
		if (action.kind == UserAction::kSet) {
			std::string label, value;
			if (!split_setting(action.value, &label, &value))
				throw UsageError("--set takes LABEL=VALUE, not " + quoted(action.value));
		} else {
			Click click = parse_click(action.value);
			if (!on_layer(click, layerBounds)) {
				throw UsageError("--click " + shortened(action.value)
					+ " lies outside the image of " + std::to_string(layerBounds.IntegerWidth() + 1)
					+ " x " + std::to_string(layerBounds.IntegerHeight() + 1) + " pixels");
			}
		}
	}
}

std::unique_ptr<BBitmap> run_interactive(WindowGUIManipulator& manipulator,
	std::unique_ptr<BBitmap> layer, Selection* selection, const std::vector<UserAction>& actions,
	bool preview, bool rough, const std::string& label, FILE* progress)
{
	check_actions(actions, layer->Bounds());
	// Interactive calls always get a selection: an empty one when the user gave none.
	std::unique_ptr<Selection> emptySelection;
	if (selection == nullptr) {
		emptySelection = std::make_unique<Selection>(layer->Bounds());
		selection = emptySelection.get();
	}

	BBitmap* result = nullptr;
	{
		InteractiveSession session(manipulator, layer.get(), selection, !rough,
			manipulator.ReturnName());
		// Made before the previews, so that a terminal shows the add-on at work in them too.
		ProgressWindow window(label, progress);
		for (const UserAction& action : actions) {
			if (action.kind == UserAction::kSet) {
				std::string name, value;
				split_setting(action.value, &name, &value);
				session.Set(name, value);
			} else {
				Click click = parse_click(action.value);
				session.Click(click.x, click.y, click.secondary);
			}
		}
		if (preview)
			return layer;
		result = session.Accept(window.StatusBar());
		window.SetSucceeded(result != nullptr);
	}
	return take_result(result, std::move(layer), label);
}

}  // namespace host

/*
 * Lays out three labelled pop-up menus in a column with a hidden busy label beneath, and turns
 * their messages into settings. The constructor builds the menus from the choice tables and marks
 * the items that match the settings record. Once the view is attached, the menu items are aimed at
 * it, so a choice arrives in MessageReceived, which picks the record's field and hands it to
 * take_choice. The manipulator's start and end notices come through the same switch and show or
 * hide the label.
 */
#include "ReducerManipulatorView.h"

#include "ReducerManipulator.h"

#include <ChoiceMenu.h>
#include <MenuField.h>
#include <StringView.h>

namespace {

const uint32 kDitherModeChosen = 'Dmoc';
const uint32 kPaletteSizeChosen = 'Plsc';
const uint32 kPaletteModeChosen = 'Plmc';

// The menus' name: each shows its marked item's label.
const char* const kMenuName = "SELECT";

// The numbers are what ReducerManipulator::do_dither switches on, so they must change together; 1
// has no case there and reaches Floyd-Steinberg through the default.
const MenuChoice kDitherModes[] = {{"No Dithering", 0}, {"Floyd-Steinberg EDD", 1},
	{"Preserve solids FS", 4}, {"N-Candidate", 3}};
const MenuChoice kPaletteSizes[] = {{"2", 2}, {"4", 4}, {"8", 8}, {"16", 16}, {"32", 32},
	{"64", 64}, {"128", 128}, {"256", 256}};
const MenuChoice kPaletteModes[] = {{"Beos Palette", 0}, {"GLA Palette", 1}};

const float kMargin = 4.0f;
const float kDividerGap = 10.0f;
const float kMenuExtraWidth = 60.0f;
const float kFieldBottom = 24.0f;
const float kBusyIndent = 10.0f;
const float kBusyGap = 8.0f;
const float kBusyFontSize = 16.0f;
const rgb_color kBusyColor = {128, 0, 0, 255};

// The same frame moved down by its height plus `gap`: top 4, bottom 24 and gap 4 give top 28,
// bottom 48.
BRect below(const BRect& frame, float gap)
{
	BRect next = frame;
	next.OffsetBy(0, frame.Height() + gap);
	return next;
}

}  // namespace

ReducerManipulatorView::ReducerManipulatorView(ReducerManipulator* manipulator,
	const BMessenger& target)
	: ConfigurationView(manipulator, target)
{
	// All three fields share this divider, so their menus line up; a label 70.6 wide gives 80.
	float divider = (int32)(StringWidth("Palette Mode") + kDividerGap);  // truncated

	BPopUpMenu* ditherMenu =
		make_choice_menu(kMenuName, kDitherModes, kDitherModeChosen, "dither_mode");
	BRect frame(kMargin, kMargin, StringWidth("Floyd-Steinberg EDD") + divider + kMenuExtraWidth,
		kFieldBottom);
	dither_mode_menu_field =
		add_menu_field(frame, "dither_mode_menu_field", "Dither Mode", ditherMenu, divider);

	BPopUpMenu* sizeMenu =
		make_choice_menu(kMenuName, kPaletteSizes, kPaletteSizeChosen, "palette_size");
	// Placed from the first field's actual frame, not the requested one, so a field that resized
	// itself is not overlapped.
	palette_size_menu_field = add_menu_field(below(dither_mode_menu_field->Frame(), kMargin),
		"palette_size_menu_field", "Palette Size", sizeMenu, divider);

	BPopUpMenu* modeMenu =
		make_choice_menu(kMenuName, kPaletteModes, kPaletteModeChosen, "palette_mode");
	palette_mode_menu_field = add_menu_field(below(palette_size_menu_field->Frame(), kMargin),
		"palette_mode_menu_field", "Palette Mode", modeMenu, divider);

	// The record's values, the defaults: no dithering, 256 colours, the screen palette.
	mark_choice(ditherMenu, kDitherModes, settings.dither_mode, settings.dither_mode);
	mark_choice(sizeMenu, kPaletteSizes, settings.palette_size, settings.palette_size);
	mark_choice(modeMenu, kPaletteModes, settings.palette_mode, settings.palette_mode);

	BRect modeFrame = palette_mode_menu_field->Frame();
	BRect busyFrame = modeFrame;
	busyFrame.OffsetBy(kBusyIndent, modeFrame.Height() + kBusyGap);
	busy_view = new BStringView(busyFrame, "busy", "Reducing in progress",
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	busy_view->SetFontSize(kBusyFontSize);
	busy_view->SetHighColor(kBusyColor);
	busy_view->SetViewColor(ViewColor());
	// Hide and Show calls nest in a BView, so this one Hide is undone by one start notice and
	// restored by one end notice; the notices must stay paired.
	busy_view->Hide();
	AddChild(busy_view);

	// The label's space is counted even while it is hidden, so the view keeps its size when a
	// preview runs.
	ResizeTo(modeFrame.Width(), busy_view->Frame().bottom + kMargin);
}

ReducerManipulatorView::~ReducerManipulatorView() {}

void ReducerManipulatorView::AttachedToWindow()
{
	WindowGUIManipulatorView::AttachedToWindow();
}

void ReducerManipulatorView::AllAttached()
{
	// Done here and not in the constructor, because a view can be a message target only once it
	// belongs to a window.
	dither_mode_menu_field->Menu()->SetTargetForItems(this);
	palette_size_menu_field->Menu()->SetTargetForItems(this);
	palette_mode_menu_field->Menu()->SetTargetForItems(this);
}

void ReducerManipulatorView::MessageReceived(BMessage* message)
{
	// Both are set by each case that reaches take_choice; the other cases return first.
	int32* field;
	const char* fieldName;
	switch (message->what) {
		case kDitherModeChosen:
			field = &settings.dither_mode;
			fieldName = "dither_mode";
			break;
		case kPaletteSizeChosen:
			field = &settings.palette_size;
			fieldName = "palette_size";
			break;
		case kPaletteModeChosen:
			field = &settings.palette_mode;
			fieldName = "palette_mode";
			break;
		case kReductionStarts:
			busy_view->Show();
			return;
		case kReductionEnds:
			busy_view->Hide();
			return;
		default:
			WindowGUIManipulatorView::MessageReceived(message);
			return;
	}
	take_choice(message, fieldName, field);
}

void ReducerManipulatorView::ChangeSettings(ManipulatorSettings* s)
{
	if (!take_settings(s))
		return;
	// Nothing to show: the menus keep the user's choices; the window is only locked and unlocked.
	with_window_locked(this, [] {});
}

BMenuField* ReducerManipulatorView::add_menu_field(BRect frame, const char* viewName,
	const char* label, BPopUpMenu* menu, float divider)
{
	BMenuField* field = new BMenuField(frame, viewName, label, menu, B_FOLLOW_LEFT | B_FOLLOW_TOP,
		B_WILL_DRAW | B_NAVIGABLE);
	field->SetDivider(divider);
	AddChild(field);
	return field;
}

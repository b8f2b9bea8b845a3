/*
 * Offers the four plates in a pop-up menu and keeps the chosen number in settings. A pick arrives
 * as a message that take_choice reads into the record; a record from outside goes through
 * take_settings, after which the menu is marked again.
 */
#include "InksplitterManipulatorView.h"

#include "InksplitterManipulator.h"

#include <ChoiceMenu.h>
#include <MenuField.h>

namespace {

const uint32 kPlatePicked = 'Menc';
const char* const kPlateField = "value";
const char* const kMenuLabel = "Select C-M-Y-K:";

// The items in menu order.
const MenuChoice kPlates[] = {{"Cyan", CYAN_PLATE}, {"Magenta", MAGENTA_PLATE},
	{"Yellow", YELLOW_PLATE}, {"blacK", BLACK_PLATE}};

const float kMargin = 4.0f;
const float kFieldBottom = 24.0f;
// The field holds the label, the widest item and room for the pop-up's mark.
const float kFieldExtraWidth = 60.0f;
const float kDividerGap = 20.0f;

}  // namespace

InksplitterManipulatorView::InksplitterManipulatorView(InksplitterManipulator* manipulator,
	const BMessenger& messenger)
	: ConfigurationView(manipulator, messenger)
{
	BPopUpMenu* menu = make_choice_menu("cmyk_menu", kPlates, kPlatePicked, kPlateField);

	BRect frame(kMargin, kMargin,
		StringWidth(kMenuLabel) + StringWidth("Magenta") + kFieldExtraWidth, kFieldBottom);
	menu_field = new BMenuField(frame, "cmyk_menu_field", kMenuLabel, menu,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	AddChild(menu_field);
	menu_field->SetDivider(StringWidth(kMenuLabel) + kDividerGap);
	// Reads the menu through menu_field, so the field has to exist by now.
	_MarkPlate();

	// The width needs a margin on both sides; the frame's bottom already includes the top one, so
	// the height adds just one.
	ResizeTo(menu_field->Bounds().Width() + 2 * kMargin, menu_field->Frame().bottom + kMargin);
}

InksplitterManipulatorView::~InksplitterManipulatorView() {}

void InksplitterManipulatorView::AttachedToWindow()
{
	WindowGUIManipulatorView::AttachedToWindow();
	// A messenger to a view is valid only once the view belongs to a window, so the constructor is
	// too early for this.
	menu_field->Menu()->SetTargetForItems(BMessenger(this));
}

void InksplitterManipulatorView::AllAttached() {}

void InksplitterManipulatorView::MessageReceived(BMessage* message)
{
	if (message->what != kPlatePicked) {
		WindowGUIManipulatorView::MessageReceived(message);
		return;
	}
	take_choice(message, kPlateField, &settings.plate);
}

void InksplitterManipulatorView::ChangeSettings(ManipulatorSettings* s)
{
	if (!take_settings(s))
		return;
	show_settings([this] { _MarkPlate(); });
}

void InksplitterManipulatorView::_MarkPlate()
{
	// The fallback matches the separation: a plate of 7 takes its default case, black.
	mark_choice(menu_field->Menu(), kPlates, settings.plate, BLACK_PLATE);
}

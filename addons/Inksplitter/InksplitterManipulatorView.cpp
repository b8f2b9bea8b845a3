#include "InksplitterManipulatorView.h"

#include "InksplitterManipulator.h"

#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>

namespace {

const uint32 kPlatePicked = 'Menc';
const char* const kPlateField = "value";
const char* const kMenuLabel = "Select C-M-Y-K:";

// The items in menu order; an item's index is its plate.
const char* const kPlateLabels[] = {"Cyan", "Magenta", "Yellow", "blacK"};
const int32 kPlateCount = 4;

const float kMargin = 4.0f;
const float kFieldBottom = 24.0f;
// The field holds the label, the widest item and room for the pop-up's mark.
const float kFieldExtraWidth = 60.0f;
const float kDividerGap = 20.0f;

BMessage* plate_message(int32 plate)
{
	BMessage* message = new BMessage(kPlatePicked);
	message->AddInt32(kPlateField, plate);
	return message;
}

}  // namespace

InksplitterManipulatorView::InksplitterManipulatorView(InksplitterManipulator* manipulator,
	const BMessenger& messenger)
	: ConfigurationView(manipulator, messenger)
{
	BPopUpMenu* menu = new BPopUpMenu("cmyk_menu", true, true, B_ITEMS_IN_COLUMN);
	for (int32 plate = 0; plate < kPlateCount; plate++)
		menu->AddItem(new BMenuItem(kPlateLabels[plate], plate_message(plate)));

	BRect frame(kMargin, kMargin,
		StringWidth(kMenuLabel) + StringWidth("Magenta") + kFieldExtraWidth, kFieldBottom);
	menu_field = new BMenuField(frame, "cmyk_menu_field", kMenuLabel, menu,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	AddChild(menu_field);
	menu_field->SetDivider(StringWidth(kMenuLabel) + kDividerGap);
	_MarkPlate();

	ResizeTo(menu_field->Bounds().Width() + 2 * kMargin, menu_field->Frame().bottom + kMargin);
}

InksplitterManipulatorView::~InksplitterManipulatorView() {}

void InksplitterManipulatorView::AttachedToWindow()
{
	WindowGUIManipulatorView::AttachedToWindow();
	menu_field->Menu()->SetTargetForItems(BMessenger(this));
}

void InksplitterManipulatorView::AllAttached() {}

void InksplitterManipulatorView::MessageReceived(BMessage* message)
{
	if (message->what != kPlatePicked) {
		WindowGUIManipulatorView::MessageReceived(message);
		return;
	}
	int32 plate;
	if (message->FindInt32(kPlateField, &plate) != B_OK)
		return;
	settings.plate = plate;
	settings_changed();
}

void InksplitterManipulatorView::ChangeSettings(ManipulatorSettings* s)
{
	if (!take_settings(s))
		return;
	// Out of a window the menu is marked at once.
	if (Window() == NULL)
		_MarkPlate();
	else
		with_window_locked(this, [this] { _MarkPlate(); });
}

void InksplitterManipulatorView::_MarkPlate()
{
	int32 index = settings.plate >= CYAN_PLATE && settings.plate <= YELLOW_PLATE ? settings.plate
																				 : BLACK_PLATE;
	if (BMenuItem* item = menu_field->Menu()->ItemAt(index))
		item->SetMarked(true);
}

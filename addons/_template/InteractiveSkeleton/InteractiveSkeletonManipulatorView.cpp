#include "InteractiveSkeletonManipulatorView.h"

#include "InteractiveSkeletonManipulator.h"

#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>

namespace {

const uint32 kChannelPicked = 'Skch';
const char* const kChannelField = "value";
const char* const kMenuLabel = "Keep Channel:";

// The items in menu order; an item's index is its channel.
const char* const kChannelLabels[] = {"Red", "Green", "Blue"};
const int32 kChannelCount = 3;

const float kMargin = 4.0f;
const float kFieldBottom = 24.0f;
// The field holds the label, the widest item and room for the pop-up's mark.
const float kFieldExtraWidth = 60.0f;
const float kDividerGap = 20.0f;

BMessage* channel_message(int32 channel)
{
	BMessage* message = new BMessage(kChannelPicked);
	message->AddInt32(kChannelField, channel);
	return message;
}

}  // namespace

InteractiveSkeletonManipulatorView::
	InteractiveSkeletonManipulatorView(InteractiveSkeletonManipulator* manipulator,
		const BMessenger& messenger)
	: ConfigurationView(manipulator, messenger)
{
	BPopUpMenu* menu = new BPopUpMenu("channel_menu", true, true, B_ITEMS_IN_COLUMN);
	for (int32 channel = 0; channel < kChannelCount; channel++)
		menu->AddItem(new BMenuItem(kChannelLabels[channel], channel_message(channel)));

	BRect frame(kMargin, kMargin, StringWidth(kMenuLabel) + StringWidth("Green") + kFieldExtraWidth,
		kFieldBottom);
	menu_field = new BMenuField(frame, "channel_menu_field", kMenuLabel, menu,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	AddChild(menu_field);
	menu_field->SetDivider(StringWidth(kMenuLabel) + kDividerGap);
	_MarkChannel();

	ResizeTo(menu_field->Bounds().Width() + 2 * kMargin, menu_field->Frame().bottom + kMargin);
}

InteractiveSkeletonManipulatorView::~InteractiveSkeletonManipulatorView() {}

void InteractiveSkeletonManipulatorView::AttachedToWindow()
{
	WindowGUIManipulatorView::AttachedToWindow();
	menu_field->Menu()->SetTargetForItems(BMessenger(this));
}

void InteractiveSkeletonManipulatorView::MessageReceived(BMessage* message)
{
	if (message->what != kChannelPicked) {
		WindowGUIManipulatorView::MessageReceived(message);
		return;
	}
	int32 channel;
	if (message->FindInt32(kChannelField, &channel) != B_OK)
		return;
	settings.channel = channel;
	settings_changed();
}

void InteractiveSkeletonManipulatorView::ChangeSettings(ManipulatorSettings* s)
{
	if (!take_settings(s))
		return;
	// Out of a window the menu is marked at once.
	if (Window() == NULL)
		_MarkChannel();
	else
		with_window_locked(this, [this] { _MarkChannel(); });
}

void InteractiveSkeletonManipulatorView::_MarkChannel()
{
	int32 index = settings.channel == RED_CHANNEL || settings.channel == GREEN_CHANNEL
		? settings.channel
		: BLUE_CHANNEL;
	if (BMenuItem* item = menu_field->Menu()->ItemAt(index))
		item->SetMarked(true);
}

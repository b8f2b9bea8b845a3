/*
 * Builds the channel menu and keeps it in step with the settings record. A pick arrives as a
 * message once the view is attached, and goes through take_choice into the record; settings from
 * outside go through take_settings, and then the menu mark is brought up to date.
 */
#include "InteractiveSkeletonManipulatorView.h"

#include "InteractiveSkeletonManipulator.h"

#include <ChoiceMenu.h>
#include <MenuField.h>

namespace {

const uint32 kChannelPicked = 'Skch';
const char* const kChannelField = "value";
const char* const kMenuLabel = "Keep Channel:";

// The items in menu order.
const MenuChoice kChannels[] = {{"Red", RED_CHANNEL}, {"Green", GREEN_CHANNEL},
	{"Blue", BLUE_CHANNEL}};

const float kMargin = 4.0f;
const float kFieldBottom = 24.0f;
// The field holds the label, the widest item and room for the pop-up's mark.
const float kFieldExtraWidth = 60.0f;
const float kDividerGap = 20.0f;

}  // namespace

InteractiveSkeletonManipulatorView::
	InteractiveSkeletonManipulatorView(InteractiveSkeletonManipulator* manipulator,
		const BMessenger& messenger)
	: ConfigurationView(manipulator, messenger)
{
	BPopUpMenu* menu = make_choice_menu("channel_menu", kChannels, kChannelPicked, kChannelField);

	// StringWidth needs no window, so the field can be measured here. "Green" stands for the
	// widest item; a longer item added to kChannels has to be measured instead.
	BRect frame(kMargin, kMargin, StringWidth(kMenuLabel) + StringWidth("Green") + kFieldExtraWidth,
		kFieldBottom);
	menu_field = new BMenuField(frame, "channel_menu_field", kMenuLabel, menu,
		B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	AddChild(menu_field);
	menu_field->SetDivider(StringWidth(kMenuLabel) + kDividerGap);
	// Shows the record's initial channel before any message or settings arrive.
	_MarkChannel();

	// The view shrinks to its field, with the margin on both sides and below.
	ResizeTo(menu_field->Bounds().Width() + 2 * kMargin, menu_field->Frame().bottom + kMargin);
}

InteractiveSkeletonManipulatorView::~InteractiveSkeletonManipulatorView() {}

void InteractiveSkeletonManipulatorView::AttachedToWindow()
{
	WindowGUIManipulatorView::AttachedToWindow();
	// The items are targeted here and not in the constructor because a messenger to a view is
	// valid only once the view belongs to a window.
	menu_field->Menu()->SetTargetForItems(BMessenger(this));
}

void InteractiveSkeletonManipulatorView::MessageReceived(BMessage* message)
{
	if (message->what != kChannelPicked) {
		WindowGUIManipulatorView::MessageReceived(message);
		return;
	}
	take_choice(message, kChannelField, &settings.channel);
}

void InteractiveSkeletonManipulatorView::ChangeSettings(ManipulatorSettings* s)
{
	// A record that is not taken leaves the menu mark as it was.
	if (!take_settings(s))
		return;
	show_settings([this] { _MarkChannel(); });
}

void InteractiveSkeletonManipulatorView::_MarkChannel()
{
	// BLUE_CHANNEL is the fallback for a number outside the list, in line with keep_channel, which
	// keeps blue for such numbers.
	mark_choice(menu_field->Menu(), kChannels, settings.channel, BLUE_CHANNEL);
}

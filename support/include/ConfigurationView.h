// What the interactive add-ons' configuration views share: the messenger to the host, the
// manipulator and the view's own settings record, passing a changed record on to the
// manipulator and the host, and the window lock around a settings change.
#ifndef SUPPORT_CONFIGURATION_VIEW_H
#define SUPPORT_CONFIGURATION_VIEW_H

#include <AddOnTypes.h>
#include <Manipulator.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>
#include <WindowGUIManipulatorView.h>

// Gives `settings`, the view's record, to `manipulator`, then sends the host the bare
// settings-changed notice (HS_MANIPULATOR_FINISHED) through `host_messenger`; no reply.
inline void pass_settings_on(GUIManipulator* manipulator, ManipulatorSettings* settings,
	const BMessenger& host_messenger)
{
	manipulator->ChangeSettings(settings);
	host_messenger.SendMessage(HS_MANIPULATOR_FINISHED);
}

// When `view` is in a window and the window locks: runs `show` with the window locked and
// returns true. Otherwise returns false without running `show`.
template <class Show>
bool with_window_locked(BView* view, Show show)
{
	BWindow* window = view->Window();
	if (window == NULL || !window->Lock())
		return false;
	show();
	window->Unlock();
	return true;
}

// The base of a configuration view for the manipulator `OwnerType` with records of `Settings`:
// its members come first, in this order, before the view's controls.
template <class OwnerType, class Settings>
class ConfigurationView : public WindowGUIManipulatorView {
public:
	typedef OwnerType Owner;

	// `manipulator` is not owned; `target` reaches the host. The record starts with the
	// defaults.
	ConfigurationView(Owner* manipulator, const BMessenger& target)
		: WindowGUIManipulatorView(),
		  host_messenger(target),
		  manipulator(manipulator)
	{
	}

protected:
	// Copies a record of the add-on's type into the view's record and returns true; false,
	// with nothing changed, for NULL or a record of another type.
	bool take_settings(ManipulatorSettings* s)
	{
		Settings* given = dynamic_cast<Settings*>(s);
		if (given == NULL)
			return false;
		settings = *given;
		return true;
	}
	// The view's record changed: to the manipulator, then the notice to the host.
	void settings_changed() { pass_settings_on(manipulator, &settings, host_messenger); }
	// A menu choice's message: stores its int32 `field` in `*into` (a field of the record) and
	// passes the record on; a message without the field changes nothing and sends nothing.
	void take_choice(const BMessage* message, const char* field, int32* into)
	{
		int32 value;
		if (message->FindInt32(field, &value) != B_OK)
			return;
		*into = value;
		settings_changed();
	}
	// Runs `show` (which writes the record into the controls) at once when the view is in no
	// window, or with its window locked.
	template <class Show>
	void show_settings(Show show)
	{
		if (Window() == NULL)
			show();
		else
			with_window_locked(this, show);
	}

	BMessenger host_messenger;
	Owner* manipulator;
	Settings settings;
};

#endif

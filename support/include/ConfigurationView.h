// What the interactive add-ons' configuration views share: passing a changed record on to the
// manipulator and the host, and the window lock around a settings change.
#ifndef SUPPORT_CONFIGURATION_VIEW_H
#define SUPPORT_CONFIGURATION_VIEW_H

#include <AddOnTypes.h>
#include <Manipulator.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>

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

#endif

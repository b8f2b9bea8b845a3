/*
 * Advances a status bar either by queuing a message to its window or by updating it directly when
 * the window can be locked at once.
 */
#include <Progress.h>

#include <Message.h>
#include <StatusBar.h>
#include <Window.h>

void post_progress(BStatusBar* status_bar, float delta)
{
	BMessage message(B_UPDATE_STATUS_BAR);
	message.AddFloat("delta", 0.0f);
	if (status_bar == NULL)
		return;
	BWindow* window = status_bar->Window();
	if (window == NULL)
		return;
	message.ReplaceFloat("delta", delta);
	window->PostMessage(&message, status_bar);
}

bool update_progress_if_free(BStatusBar* status_bar, float delta)
{
	if (status_bar == NULL)
		return false;
	BWindow* window = status_bar->Window();
	// The zero timeout never waits: a busy window yields false, with delta unshown.
	if (window == NULL || window->LockWithTimeout(0) != B_OK)
		return false;
	status_bar->Update(delta, NULL, NULL);
	window->Unlock();
	return true;
}

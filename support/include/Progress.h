// The two ways an add-on reports progress to the host's status bar, from the thread that does
// the work. Neither waits for the status bar's window.
#ifndef SUPPORT_PROGRESS_H
#define SUPPORT_PROGRESS_H

class BStatusBar;

// Posts B_UPDATE_STATUS_BAR with the float "delta" to the status bar's window. Nothing happens
// when `status_bar` is NULL or not in a window.
void post_progress(BStatusBar* status_bar, float delta);

// Calls `status_bar->Update(delta)` only if its window can be locked at once
// (LockWithTimeout(0)). Returns false when the delta did not reach the bar: no bar, no window,
// or the window was busy.
bool update_progress_if_free(BStatusBar* status_bar, float delta);

#endif

// A window whose thread runs and which holds the status bar an add-on reports to.
#ifndef HOST_PROGRESS_WINDOW_H
#define HOST_PROGRESS_WINDOW_H

#include <LooperTasks.h>
#include <TerminalStatusBar.h>
#include <Window.h>

#include <memory>
#include <string>

namespace host {

class ProgressWindow {
public:
	// Shows a window with a status bar labelled `label`; progress is drawn on `stream` when it
	// is not NULL.
	ProgressWindow(const std::string& label, FILE* stream);
	// Waits until every progress message posted so far has reached the bar, then quits the
	// window.
	~ProgressWindow();

	ProgressWindow(const ProgressWindow&) = delete;
	ProgressWindow& operator=(const ProgressWindow&) = delete;

	BStatusBar* StatusBar() const { return fStatusBar; }
	// Waits until the window has handled every message posted before this call.
	void Flush();
	// The bar's value, read with the window locked.
	float CurrentValue();

private:
	BWindow* fWindow;
	TerminalStatusBar* fStatusBar;  // owned by the window's view tree
	std::unique_ptr<LooperTasks> fTasks;
};

}  // namespace host

#endif

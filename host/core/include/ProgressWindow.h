// A window whose thread runs and which holds the status bar an add-on reports to.
#ifndef HOST_PROGRESS_WINDOW_H
#define HOST_PROGRESS_WINDOW_H

#include <LooperTasks.h>
#include <TerminalStatusBar.h>
#include <Window.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace host {

// How long an add-on may work without reporting before a terminal shows that it is alive,
// and how often that line is refreshed.
const std::chrono::milliseconds kActivityDelay(500);
const std::chrono::milliseconds kActivityRefresh(200);

class ProgressWindow {
public:
	// Shows a window with a status bar labelled `label`; progress is shown on `stream` when it
	// is not NULL, and told to `observer` when it is set (see TerminalStatusBar). On a
	// terminal, a timer thread of the window's own shows an activity line while the add-on
	// reports nothing.
	ProgressWindow(const std::string& label, FILE* stream, ProgressObserver observer = nullptr);
	// Waits until every progress message posted so far has reached the bar, ends the bar's
	// line, then quits the window. The run counts as failed when it was said to have failed
	// or when an exception is unwinding through this destructor.
	~ProgressWindow();

	ProgressWindow(const ProgressWindow&) = delete;
	ProgressWindow& operator=(const ProgressWindow&) = delete;

	BStatusBar* StatusBar() const { return fStatusBar; }
	// Says whether the run gave a result.
	void SetSucceeded(bool succeeded) { fSucceeded = succeeded; }
	// Waits until the window has handled every message posted before this call.
	void Flush();
	// The bar's value, read with the window locked.
	float CurrentValue();
	// The bar's value as a part of its maximum, 0 to 1, read with the window locked.
	float Fraction();

private:
	double _Seconds() const;
	void _ShowActivity();
	void _StopActivity();

	BWindow* fWindow;
	TerminalStatusBar* fStatusBar;  // owned by the window's view tree
	std::unique_ptr<LooperTasks> fTasks;
	bool fSucceeded = true;
	const int fUncaughtAtStart;  // exceptions in flight when the window was made
	const std::chrono::steady_clock::time_point fStart;

	std::mutex fActivityMutex;
	std::condition_variable fActivityStop;
	bool fStopping = false;
	std::thread fActivity;  // runs only when the bar redraws on a terminal
};

}  // namespace host

#endif

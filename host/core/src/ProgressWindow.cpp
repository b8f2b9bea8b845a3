/*
 * Shows a run's progress in a window with a status bar, while an optional second thread reports
 * the elapsed time. The destructor's order matters: pending messages are handled, the thread is
 * joined, and only then is the bar finished and the window quit, as both use the bar.
 */
#include <ProgressWindow.h>

#include <LooperTasks.h>

#include <exception>
#include <system_error>
#include <utility>

namespace host {

ProgressWindow::ProgressWindow(const std::string& label, FILE* stream, ProgressObserver observer)
	: fTasks(new LooperTasks),
	  fUncaughtAtStart(std::uncaught_exceptions()),
	  fStart(std::chrono::steady_clock::now())
{
	fWindow = new BWindow(BRect(100, 100, 400, 140), label.c_str(), B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_CLOSABLE);
	fStatusBar = new TerminalStatusBar(label.c_str(), stream, std::move(observer));
	fWindow->AddChild(fStatusBar);
	fWindow->AddHandler(fTasks.get());
	fWindow->Show();
	if (fStatusBar->Redraws()) {
		try {
			fActivity = std::thread(&ProgressWindow::_ShowActivity, this);
		} catch (const std::system_error&) {
			// Out of threads: the bar still shows progress, only the activity line is missing.
		}
	}
}

ProgressWindow::~ProgressWindow()
{
	Flush();
	_StopActivity();
	fWindow->Lock();
	// A higher count than at construction means that an exception is ending this scope. Comparing
	// counts keeps the answer right for a window made while another exception was already
	// unwinding.
	bool unwinding = std::uncaught_exceptions() > fUncaughtAtStart;
	fStatusBar->Finish(fSucceeded && !unwinding, _Seconds());
	fWindow->RemoveHandler(fTasks.get());
	fWindow->Quit();
}

void ProgressWindow::Flush()
{
	// The empty task queues behind the messages already posted, and Run waits for it, so those
	// have been handled on return.
	fTasks->Run([] {});
}

float ProgressWindow::CurrentValue()
{
	fWindow->Lock();
	float value = fStatusBar->CurrentValue();
	fWindow->Unlock();
	return value;
}

float ProgressWindow::Fraction()
{
	fWindow->Lock();
	float maximum = fStatusBar->MaxValue();
	float fraction = maximum > 0 ? fStatusBar->CurrentValue() / maximum : 0;
	fWindow->Unlock();
	return fraction;
}

double ProgressWindow::_Seconds() const
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count();
}

void ProgressWindow::_ShowActivity()
{
	std::unique_lock<std::mutex> guard(fActivityMutex);
	// A run that ends within kActivityDelay shows no activity line.
	if (fActivityStop.wait_for(guard, kActivityDelay, [this] { return fStopping; }))
		return;
	do {
		// The bar ignores this once the add-on has reported progress.
		fStatusBar->ShowActivity(_Seconds());
	} while (!fActivityStop.wait_for(guard, kActivityRefresh, [this] { return fStopping; }));
}

void ProgressWindow::_StopActivity()
{
	if (!fActivity.joinable())
		return;
	{
		std::lock_guard<std::mutex> guard(fActivityMutex);
		// Set under the mutex, so that the change cannot slip between the thread's test and its
		// sleep and leave the join waiting for a timeout.
		fStopping = true;
	}
	fActivityStop.notify_all();
	fActivity.join();
}

}  // namespace host

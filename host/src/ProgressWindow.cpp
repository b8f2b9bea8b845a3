/*
 * Shows a terminal-backed status bar in its own window; fTasks is attached to that window as a
 * handler, and readers outside its thread take the window's lock.
 */
#include <ProgressWindow.h>

#include <LooperTasks.h>

namespace host {

ProgressWindow::ProgressWindow(const std::string& label, FILE* stream) : fTasks(new LooperTasks)
{
	fWindow = new BWindow(BRect(100, 100, 400, 140), label.c_str(), B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_CLOSABLE);
	fStatusBar = new TerminalStatusBar(label.c_str(), stream);
	fWindow->AddChild(fStatusBar);
	fWindow->AddHandler(fTasks.get());
	fWindow->Show();
}

ProgressWindow::~ProgressWindow()
{
	// Flush comes first, while the handler is still attached; Quit must be called with the window
	// locked.
	Flush();
	fWindow->Lock();
	fStatusBar->Finish();
	fWindow->RemoveHandler(fTasks.get());
	fWindow->Quit();
}

void ProgressWindow::Flush()
{
	fTasks->Run([] {});
}

float ProgressWindow::CurrentValue()
{
	fWindow->Lock();
	float value = fStatusBar->CurrentValue();
	fWindow->Unlock();
	return value;
}

}  // namespace host

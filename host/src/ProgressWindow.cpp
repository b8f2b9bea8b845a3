#include <ProgressWindow.h>

#include <Message.h>

#include <future>

namespace host {

namespace {

const uint32 kFlushRequest = 'Fls_';

// Answers a flush request: every message queued before it has been handled.
class FlushHandler : public BHandler {
public:
	FlushHandler() : BHandler("flush") {}
	void MessageReceived(BMessage* message) override
	{
		void* promise = nullptr;
		if (message->what == kFlushRequest && message->FindPointer("promise", &promise) == B_OK)
			static_cast<std::promise<void>*>(promise)->set_value();
		else
			BHandler::MessageReceived(message);
	}
};

}  // namespace

ProgressWindow::ProgressWindow(const std::string& label, FILE* stream)
	: fFlushHandler(new FlushHandler)
{
	fWindow = new BWindow(BRect(100, 100, 400, 140), label.c_str(), B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_CLOSABLE);
	fStatusBar = new TerminalStatusBar(label.c_str(), stream);
	fWindow->AddChild(fStatusBar);
	fWindow->AddHandler(fFlushHandler.get());
	fWindow->Show();
}

ProgressWindow::~ProgressWindow()
{
	Flush();
	fWindow->Lock();
	fStatusBar->Finish();
	fWindow->RemoveHandler(fFlushHandler.get());
	fWindow->Quit();
}

void ProgressWindow::Flush()
{
	std::promise<void> handled;
	BMessage request(kFlushRequest);
	request.AddPointer("promise", &handled);
	if (fWindow->PostMessage(&request, fFlushHandler.get()) == B_OK)
		handled.get_future().wait();
}

float ProgressWindow::CurrentValue()
{
	fWindow->Lock();
	float value = fStatusBar->CurrentValue();
	fWindow->Unlock();
	return value;
}

}  // namespace host

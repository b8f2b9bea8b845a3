#include <InteractiveSession.h>

#include <HostErrors.h>
#include <MessageText.h>

#include <AddOnTypes.h>
#include <Looper.h>
#include <Message.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace host {

// The host's end of the view's messenger: counts the settings-changed notices.
class NoticeLooper : public BLooper {
public:
	NoticeLooper() : BLooper("settings notices") {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != HS_MANIPULATOR_FINISHED) {
			BLooper::MessageReceived(message);
			return;
		}
		std::lock_guard<std::mutex> guard(fMutex);
		fCount++;
		fChanged.notify_all();
	}

	int64 Count()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fCount;
	}

	// True when at least `count` notices arrived within `timeout` microseconds.
	bool WaitForCount(int64 count, bigtime_t timeout)
	{
		std::unique_lock<std::mutex> guard(fMutex);
		return fChanged.wait_for(guard, std::chrono::microseconds(timeout),
			[this, count] { return fCount >= count; });
	}

private:
	std::mutex fMutex;
	std::condition_variable fChanged;
	int64 fCount = 0;
};

namespace {

const float kWindowLeft = 100.0f;
const float kWindowTop = 100.0f;

}  // namespace

InteractiveSession::InteractiveSession(WindowGUIManipulator& manipulator, BBitmap* layer,
	Selection* selection, bool fullQuality, const std::string& title)
	: fManipulator(manipulator),
	  fLayer(layer),
	  fSelection(selection),
	  fFullQuality(fullQuality),
	  fNotices(new NoticeLooper),
	  fTasks(new LooperTasks)
{
	fNotices->Run();
	fView = fManipulator.MakeConfigurationView(BMessenger(fNotices));

	BRect frame = fView != nullptr ? fView->Frame() : BRect(0, 0, 0, 0);
	fWindow = new BWindow(BRect(kWindowLeft, kWindowTop, kWindowLeft + frame.Width(),
							  kWindowTop + frame.Height()),
		title.c_str(), B_TITLED_WINDOW, B_NOT_RESIZABLE | B_ASYNCHRONOUS_CONTROLS);
	// A new window is locked by its maker: the tree is built before its thread runs.
	if (fView != nullptr)
		fWindow->AddChild(fView);
	fImageView = new BView(layer->Bounds(), "image_view", B_FOLLOW_NONE, B_WILL_DRAW);
	fImageView->Hide();
	fWindow->AddChild(fImageView);
	fWindow->AddHandler(fTasks.get());
	fWindow->Show();
}

InteractiveSession::~InteractiveSession()
{
	if (fInBackground) {
		{
			std::lock_guard<std::mutex> guard(fStateMutex);
			fStopping = true;
		}
		fStateChanged.notify_all();
		wait_for_thread(fPreviewThread, nullptr);
	}
	fWindow->Lock();
	if (fView != nullptr)
		fView->RemoveSelf();
	fWindow->RemoveHandler(fTasks.get());
	fWindow->Quit();
	fNotices->Lock();
	fNotices->Quit();
}

void InteractiveSession::PreviewInBackground()
{
	if (fInBackground)
		return;
	// A platform thread, so that a system out of threads is an error code, not an exception.
	thread_id thread = spawn_thread(
		[](void* session) {
			static_cast<InteractiveSession*>(session)->_RunPreviews();
			return (int32)0;
		},
		"preview thread", B_NORMAL_PRIORITY, this);
	if (thread < 0)
		return;
	fPreviewThread = thread;
	fInBackground = true;
	resume_thread(thread);
}

bool InteractiveSession::IsRunning() const
{
	return fWindow->IsRunning() && fNotices->IsRunning();
}

void InteractiveSession::AskPreview()
{
	if (!fInBackground) {
		_Preview();
		return;
	}
	{
		std::lock_guard<std::mutex> guard(fStateMutex);
		fWanted = true;
	}
	fStateChanged.notify_all();
}

std::vector<ViewItem> InteractiveSession::DescribeView()
{
	std::vector<ViewItem> items;
	fTasks->Run([this, &items] { items = describe_view_items(fView); });
	return items;
}

std::vector<ControlDescription> InteractiveSession::DescribeControls()
{
	std::vector<ControlDescription> descriptions;
	fTasks->Run([this, &descriptions] {
		for (const Operable& operable : collect_operables(fView))
			descriptions.push_back(describe(operable));
	});
	return descriptions;
}

bool InteractiveSession::_SetAndWait(const std::string& label, const std::string& value)
{
	int64 before = fNotices->Count();
	bool changed = false;
	_Operate(label, value, &changed);
	if (!changed)
		return false;
	if (!fNotices->WaitForCount(before + 1, kNoticeTimeout)) {
		throw RunError(quoted(label)
			+ " changed but no settings-changed notice arrived "
			  "within "
			+ std::to_string(kNoticeTimeout / 1000000) + " seconds");
	}
	return true;
}

void InteractiveSession::Set(const std::string& label, const std::string& value)
{
	if (_SetAndWait(label, value) && !fInBackground)
		_AnswerNotices();
}

void InteractiveSession::SetUnseen(const std::string& label, const std::string& value)
{
	_SetAndWait(label, value);
}

void InteractiveSession::AnswerPending()
{
	if (fInBackground)
		return;
	int64 received = fNotices->Count();
	if (fAnswered >= received)
		return;
	fAnswered = received;
	_Preview();
}

void InteractiveSession::Click(float x, float y, bool secondary)
{
	uint32 buttons = secondary ? B_SECONDARY_MOUSE_BUTTON : B_PRIMARY_MOUSE_BUTTON;
	{
		std::lock_guard<std::mutex> waiting(fStateMutex);
		fWaiting++;
	}
	{
		std::lock_guard<std::mutex> guard(fLock);
		// The image view is in the window, as the paint program's is in its image window.
		fWindow->Lock();
		fManipulator.MouseDown(BPoint(x, y), buttons, fImageView, true);
		fWindow->Unlock();
	}
	_StopWaiting(true);
	if (fInBackground)
		return;
	// The preview after the press also answers any notice that the press brought.
	fAnswered = fNotices->Count();
	_Preview();
}

BBitmap* InteractiveSession::Accept(BStatusBar* statusBar)
{
	std::lock_guard<std::mutex> guard(fLock);
	std::unique_ptr<ManipulatorSettings> settings(fManipulator.ReturnSettings());
	return fManipulator.ManipulateBitmap(settings.get(), fLayer, fSelection, statusBar);
}

void InteractiveSession::Reset()
{
	std::lock_guard<std::mutex> guard(fLock);
	fManipulator.Reset(fSelection);
}

std::unique_ptr<BBitmap> InteractiveSession::CopyLayer()
{
	std::lock_guard<std::mutex> guard(fLock);
	return std::make_unique<BBitmap>(fLayer);
}

int32 InteractiveSession::CountPreviews()
{
	std::lock_guard<std::mutex> guard(fStateMutex);
	return fPreviews;
}

bool InteractiveSession::IsPreviewing()
{
	std::lock_guard<std::mutex> guard(fStateMutex);
	return fWanted || fRunning;
}

void InteractiveSession::WaitForPreviews()
{
	std::unique_lock<std::mutex> guard(fStateMutex);
	fStateChanged.wait(guard, [this] { return !fWanted && !fRunning; });
}

int32 InteractiveSession::CountWaitingChanges()
{
	std::lock_guard<std::mutex> guard(fStateMutex);
	return fWaiting;
}

void InteractiveSession::_Operate(const std::string& label, const std::string& value, bool* changed)
{
	{
		std::lock_guard<std::mutex> waiting(fStateMutex);
		fWaiting++;
	}
	try {
		std::lock_guard<std::mutex> guard(fLock);
		// A looper whose thread could not start handles no message: the change would be lost.
		if (!fWindow->IsRunning() || !fNotices->IsRunning())
			throw RunError("cannot start a thread for the add-on's window");
		// The control is found and operated on the window's thread, as a user's input would
		// be. Its message, in which the view calls ChangeSettings, was posted to the window
		// before the second task: once that has run, the change is made, and the lock is
		// released only then.
		fTasks->Run([this, &label, &value, changed] {
			*changed = operate_control(fView, label, value, fManipulator.ReturnName());
		});
		if (*changed)
			fTasks->Run([] {});
	} catch (...) {
		_StopWaiting(false);
		throw;
	}
	_StopWaiting(*changed);
}

void InteractiveSession::_StopWaiting(bool changed)
{
	{
		std::lock_guard<std::mutex> guard(fStateMutex);
		fWaiting--;
		// In the same step, so that the preview thread never sees a made change unwanted.
		if (changed && fInBackground)
			fWanted = true;
	}
	fStateChanged.notify_all();
}

void InteractiveSession::_AnswerNotices()
{
	for (int64 received = fNotices->Count(); fAnswered < received; fAnswered++)
		_Preview();
}

void InteractiveSession::_Preview()
{
	// Under the session's lock, not the window's: the window goes on handling the view's own
	// messages (a busy label shown and hidden) while the add-on computes.
	BRegion updated;
	{
		std::lock_guard<std::mutex> guard(fLock);
		fManipulator.PreviewBitmap(fSelection, fFullQuality, &updated);
	}
	std::lock_guard<std::mutex> state(fStateMutex);
	fPreviews++;
}

void InteractiveSession::_RunPreviews()
{
	std::unique_lock<std::mutex> state(fStateMutex);
	for (;;) {
		// A change waiting for the lock is let in first, so that only the latest settings
		// are previewed.
		fStateChanged.wait(state, [this] { return fStopping || (fWanted && fWaiting == 0); });
		if (fStopping)
			return;
		fWanted = false;
		fRunning = true;
		state.unlock();
		BRegion updated;
		{
			std::lock_guard<std::mutex> guard(fLock);
			fManipulator.PreviewBitmap(fSelection, fFullQuality, &updated);
		}
		state.lock();
		fRunning = false;
		fPreviews++;
		fStateChanged.notify_all();
	}
}

void check_clicks(const std::vector<UserAction>& actions, BRect layerBounds)
{
	for (const UserAction& action : actions) {
		if (action.kind == UserAction::kClick
			&& !lies_on_layer(BPoint(action.x, action.y), layerBounds)) {
			throw UsageError("--click " + shortened(action.text) + " lies outside the image of "
				+ std::to_string(layerBounds.IntegerWidth() + 1) + " x "
				+ std::to_string(layerBounds.IntegerHeight() + 1) + " pixels");
		}
	}
}

}  // namespace host

// The previews' thread: it takes every request waiting, has the session do them in order, and
// previews once after them.
#include <PreviewWorker.h>

namespace paint {

namespace {

const char* const kFailed = "the add-on failed";

}  // namespace

// The thread starts in the last initializer, when the mutex, the queue and the flags it uses are
// already made.
PreviewWorker::PreviewWorker(DialogSession& session)
	: fSession(session),
	  fThread([this] { _Run(); })
{
}

PreviewWorker::~PreviewWorker()
{
	Close();
	if (fThread.joinable())
		fThread.join();
}

void PreviewWorker::Close()
{
	{
		std::lock_guard<std::mutex> guard(fMutex);
		// Set under the mutex so that the thread cannot miss it between testing its condition and
		// going to sleep; atomic because _Answer reads it without the lock.
		fStopping = true;
		fWaiting.clear();
	}
	fChanged.notify_all();
}

void PreviewWorker::Do(const host::UserAction& action)
{
	{
		std::lock_guard<std::mutex> guard(fMutex);
		Request request;
		request.action = action;
		fWaiting.push_back(request);
		fReceived++;
		fWanted = true;
	}
	fChanged.notify_all();
}

// Takes the place of all that waits, yet the dropped requests stay counted: after the first
// preview and three changes fReceived is 4, the reset makes it 5, and its preview answers all 5.
void PreviewWorker::Reset()
{
	{
		std::lock_guard<std::mutex> guard(fMutex);
		Request request;
		request.reset = true;
		fWaiting.assign(1, request);
		fReceived++;
		fWanted = true;
	}
	fChanged.notify_all();
}

bool PreviewWorker::TakeShown(Shown* shown)
{
	std::lock_guard<std::mutex> guard(fMutex);
	if (!fHasNewest)
		return false;
	*shown = std::move(fNewest);
	fNewest = Shown();
	fHasNewest = false;
	return true;
}

// Unlike Close, keeps the queue: _Run leaves on fFinishing only when nothing is wanted any more.
void PreviewWorker::Finish()
{
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fFinishing = true;
	}
	fChanged.notify_all();
	if (fThread.joinable())
		fThread.join();
}

void PreviewWorker::_Run()
{
	std::unique_lock<std::mutex> lock(fMutex);
	for (;;) {
		// The first pass does not wait, as fWanted starts true; its empty request list gives the
		// opening preview.
		fChanged.wait(lock, [this] { return fStopping || fWanted || fFinishing; });
		if (fStopping || !fWanted)
			return;
		std::vector<Request> requests;
		requests.swap(fWaiting);
		// Read under the same lock as the swap, so the count covers exactly the requests taken and
		// the dropped ones before them.
		int64 answered = fReceived;
		fWanted = false;
		// Released while the add-on works, so that Do, Reset and TakeShown do not wait for it.
		lock.unlock();
		Shown shown = _Answer(requests);
		shown.answered = answered;
		lock.lock();
		fNewest = std::move(shown);
		fHasNewest = true;
	}
}

PreviewWorker::Shown PreviewWorker::_Answer(const std::vector<Request>& requests)
{
	Shown shown;
	shown.changes = (int32)requests.size();
	// A request that throws does not stop the later ones. The last error is the one kept, and the
	// preview is tried all the same.
	for (const Request& request : requests) {
		// Closing drops what the add-on has not yet seen.
		if (fStopping)
			return shown;
		try {
			if (request.reset)
				fSession.Reset();
			else
				fSession.Do(request.action);
		} catch (const std::exception& error) {
			shown.error = error.what();
		} catch (...) {
			shown.error = kFailed;
		}
	}
	try {
		shown.pixels = fSession.Preview();
		shown.items = fSession.Items();
	} catch (const std::exception& error) {
		shown.error = error.what();
	} catch (...) {
		shown.error = kFailed;
	}
	return shown;
}

}  // namespace paint

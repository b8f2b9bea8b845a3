// A dialog's previews computed on a thread of their own, so that the program's interface thread
// stays free while an add-on works: the user's changes are queued in order and the add-on sees
// every one of them, but the changes that arrive while a preview is computed are previewed
// together after it, from the newest settings and clicks.
#ifndef PAINT_PREVIEW_WORKER_H
#define PAINT_PREVIEW_WORKER_H

#include <DialogSession.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace paint {

class PreviewWorker {
public:
	// What a preview gives the dialog to show.
	struct Shown {
		LayerPixels pixels;                 // the preview; empty when it failed
		std::vector<host::ViewItem> items;  // the view's items with what they show then
		std::string error;                  // why a change it answers, or the preview, failed
		int64 answered = 0;                 // the requests answered so far, the first included
		int32 changes = 0;                  // the changes and resets this preview answers
	};

	// Starts the thread, whose first request is the preview of what `session` has done so far.
	// The session must outlive the worker, and nothing else may call it until Finish has
	// returned or the worker is gone. Throws std::system_error when no thread can start.
	explicit PreviewWorker(DialogSession& session);
	// Closes the worker and joins its thread.
	~PreviewWorker();
	PreviewWorker(const PreviewWorker&) = delete;
	PreviewWorker& operator=(const PreviewWorker&) = delete;

	// Queues a setting or a click; returns at once.
	void Do(const host::UserAction& action);
	// Queues a fresh start. The changes still waiting are dropped: the reset undoes them.
	void Reset();
	// Moves the newest preview made since the last call into `shown`; false when there is none.
	bool TakeShown(Shown* shown);
	// Drops the requests that wait and has the thread end once a preview under way ends;
	// returns at once. Nothing more is answered.
	void Close();

	// Answers every request made so far, then ends the thread: the session is the caller's
	// again and TakeShown gives the last preview.
	void Finish();

private:
	struct Request {
		bool reset = false;
		host::UserAction action;
	};

	void _Run();
	Shown _Answer(const std::vector<Request>& requests);

	DialogSession& fSession;
	std::atomic<bool> fStopping{false};

	// Guards what follows it; fChanged tells of every change to it.
	std::mutex fMutex;
	std::condition_variable fChanged;
	std::vector<Request> fWaiting;
	int64 fReceived = 1;  // the first preview is the first request
	bool fWanted = true;
	bool fFinishing = false;
	bool fHasNewest = false;
	Shown fNewest;

	std::thread fThread;  // last: it starts once the rest is made
};

}  // namespace paint

#endif

// A handler with its own thread that receives messages from a queue and dispatches them to
// its handlers, with the looper locked.
#ifndef _LOOPER_H
#define _LOOPER_H

#include <Handler.h>
#include <Locker.h>
#include <OS.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class BMessage;

class _EXPORT BLooper : public BHandler {
public:
	explicit BLooper(const char* name = NULL);
	// Deletes the handlers still added to it after itself.
	~BLooper() override;

	// Starts the message thread; the looper is unlocked when Run() returns.
	virtual thread_id Run();
	// Stops the message thread and deletes the looper. Call it with the looper locked. From
	// another thread it waits for the message thread to end first.
	virtual void Quit();
	virtual bool QuitRequested() { return true; }

	bool Lock();
	status_t LockWithTimeout(bigtime_t timeout);
	void Unlock();
	bool IsLocked() const { return fLock.IsLocked(); }

	// Queues a copy of `message` for `handler` (this looper when NULL). The handler must
	// belong to this looper. Returns B_BAD_HANDLER for a foreign handler.
	status_t PostMessage(BMessage* message, BHandler* handler = NULL, BHandler* replyTo = NULL);
	status_t PostMessage(uint32 command, BHandler* handler = NULL, BHandler* replyTo = NULL);

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	void MessageReceived(BMessage* message) override;

	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);
	bool HasHandler(const BHandler* handler) const;

	thread_id Thread() const { return fThread; }
	bool IsRunning() const { return fThread > 0; }
	// The message being dispatched, valid during MessageReceived.

private:
	struct Envelope {
		std::unique_ptr<BMessage> message;
		BHandler* handler;
	};

	static int32 _ThreadEntry(void* looper);
	void _Loop();
	bool _NextEnvelope(Envelope& envelope);

	BLocker fLock;
	mutable std::mutex fHandlersMutex;
	std::vector<BHandler*> fHandlers;

	std::mutex fQueueMutex;
	std::condition_variable fQueueChanged;
	std::deque<Envelope> fQueue;
	bool fQuitting = false;
	bool fQuitFromOwnThread = false;

	thread_id fThread = -1;
	BMessage* fCurrentMessage = nullptr;
};

#endif

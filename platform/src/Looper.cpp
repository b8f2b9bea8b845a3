#include <Looper.h>
#include <Message.h>

#include "LooperRegistry.h"
#include "ThreadsPrivate.h"

#include <algorithm>
#include <set>

namespace platform {

namespace {

std::mutex& registry_mutex()
{
	static std::mutex* mutex = new std::mutex;
	return *mutex;
}

std::set<const BLooper*>& live_loopers()
{
	static std::set<const BLooper*>* loopers = new std::set<const BLooper*>;
	return *loopers;
}

}  // namespace

void register_looper(BLooper* looper)
{
	std::lock_guard<std::mutex> guard(registry_mutex());
	live_loopers().insert(looper);
}

void unregister_looper(BLooper* looper)
{
	std::lock_guard<std::mutex> guard(registry_mutex());
	live_loopers().erase(looper);
}

bool with_live_looper(const BLooper* looper, const std::function<void(BLooper*)>& action)
{
	std::lock_guard<std::mutex> guard(registry_mutex());
	if (live_loopers().count(looper) == 0)
		return false;
	action(const_cast<BLooper*>(looper));
	return true;
}

}  // namespace platform

BLooper::BLooper(const char* name) : BHandler(name), fLock(name)
{
	// A new looper is locked by the thread that made it until Run() starts it.
	fLock.Lock();
	AddHandler(this);
	platform::register_looper(this);
}

BLooper::~BLooper()
{
	platform::unregister_looper(this);
	std::lock_guard<std::mutex> guard(fHandlersMutex);
	for (BHandler* handler : fHandlers)
		handler->fLooper = nullptr;
	fHandlers.clear();
}

thread_id BLooper::Run()
{
	if (fThread > 0)
		return fThread;
	thread_id thread = spawn_thread(&BLooper::_ThreadEntry, Name(), B_DISPLAY_PRIORITY, this);
	if (thread < 0) {
		// No thread will ever handle a message: every one is refused from now on, so that no
		// sender waits for an answer that cannot come. Quit() still deletes the looper.
		{
			std::lock_guard<std::mutex> guard(fQueueMutex);
			fQuitting = true;
			fQueue.clear();
		}
		while (fLock.IsLocked())
			fLock.Unlock();
		return thread;
	}
	fThread = thread;
	resume_thread(fThread);
	while (fLock.IsLocked())
		fLock.Unlock();
	return fThread;
}

int32 BLooper::_ThreadEntry(void* looper)
{
	static_cast<BLooper*>(looper)->_Loop();
	return 0;
}

bool BLooper::_NextEnvelope(Envelope& envelope)
{
	std::unique_lock<std::mutex> guard(fQueueMutex);
	fQueueChanged.wait(guard, [this] { return fQuitting || !fQueue.empty(); });
	if (fQuitting)
		return false;
	envelope = std::move(fQueue.front());
	fQueue.pop_front();
	return true;
}

void BLooper::_Loop()
{
	Envelope envelope;
	while (_NextEnvelope(envelope)) {
		Lock();
		// The handler may have left the looper since the message was posted.
		if (HasHandler(envelope.handler)) {
			fCurrentMessage = envelope.message.get();
			DispatchMessage(envelope.message.get(), envelope.handler);
			fCurrentMessage = nullptr;
		}
		envelope.message.reset();
		bool selfQuit;
		{
			std::lock_guard<std::mutex> guard(fQueueMutex);
			selfQuit = fQuitting && fQuitFromOwnThread;
		}
		Unlock();
		if (selfQuit) {
			// Quit() was called by a handler of this looper: the thread ends with it.
			delete this;
			platform::detach_current_thread();
			return;
		}
	}
}

void BLooper::Quit()
{
	bool fromOwnThread = fThread > 0 && find_thread(NULL) == fThread;
	{
		std::lock_guard<std::mutex> guard(fQueueMutex);
		fQuitting = true;
		fQuitFromOwnThread = fromOwnThread;
	}
	fQueueChanged.notify_all();
	if (fromOwnThread)
		return;  // the loop deletes the looper once the current message is done

	// Let the message thread finish the message it may be dispatching, then end it.
	while (fLock.IsLocked())
		fLock.Unlock();
	if (fThread > 0)
		wait_for_thread(fThread, NULL);
	delete this;
}

bool BLooper::Lock()
{
	return fLock.Lock();
}

status_t BLooper::LockWithTimeout(bigtime_t timeout)
{
	return fLock.LockWithTimeout(timeout);
}

void BLooper::Unlock()
{
	fLock.Unlock();
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler*)
{
	if (message == NULL)
		return B_BAD_VALUE;
	if (handler == NULL)
		handler = this;
	if (!HasHandler(handler))
		return B_BAD_HANDLER;
	// Notified under the lock: once it is released the message may be handled, and a looper
	// that quits on it deleted, before this thread would touch the looper again.
	std::lock_guard<std::mutex> guard(fQueueMutex);
	if (fQuitting)
		return B_BAD_VALUE;
	fQueue.push_back(Envelope{std::make_unique<BMessage>(*message), handler});
	fQueueChanged.notify_one();
	return B_OK;
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo)
{
	BMessage message(command);
	return PostMessage(&message, handler, replyTo);
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}

void BLooper::AddHandler(BHandler* handler)
{
	if (handler == NULL)
		return;
	std::lock_guard<std::mutex> guard(fHandlersMutex);
	if (std::find(fHandlers.begin(), fHandlers.end(), handler) == fHandlers.end())
		fHandlers.push_back(handler);
	handler->fLooper = this;
}

bool BLooper::RemoveHandler(BHandler* handler)
{
	if (handler == this)
		return false;
	std::lock_guard<std::mutex> guard(fHandlersMutex);
	auto found = std::find(fHandlers.begin(), fHandlers.end(), handler);
	if (found == fHandlers.end())
		return false;
	fHandlers.erase(found);
	handler->fLooper = nullptr;
	return true;
}

bool BLooper::HasHandler(const BHandler* handler) const
{
	std::lock_guard<std::mutex> guard(fHandlersMutex);
	return std::find(fHandlers.begin(), fHandlers.end(), handler) != fHandlers.end();
}

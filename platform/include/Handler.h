// An object that receives messages in a looper's thread.
#ifndef _HANDLER_H
#define _HANDLER_H

#include <SupportDefs.h>

#include <atomic>
#include <string>

class BLooper;
class BMessage;

class _EXPORT BHandler {
public:
	explicit BHandler(const char* name = NULL);
	virtual ~BHandler();

	BHandler(const BHandler&) = delete;
	BHandler& operator=(const BHandler&) = delete;

	// Called in the looper's thread, with the looper locked, for each message sent to this
	// handler. The default passes the message to the next handler, if any.
	virtual void MessageReceived(BMessage* message);

	BLooper* Looper() const { return fLooper.load(); }
	const char* Name() const { return fName.c_str(); }

	void SetNextHandler(BHandler* handler) { fNextHandler = handler; }

	// Locks the looper this handler belongs to; false when it belongs to none.
	bool LockLooper();
	void UnlockLooper();

private:
	friend class BLooper;

	std::string fName;
	std::atomic<BLooper*> fLooper{nullptr};
	BHandler* fNextHandler = nullptr;
};

#endif

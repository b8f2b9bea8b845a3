// An object that sends a model message to a target when invoked: the common part of controls
// and menu items.
#ifndef _INVOKER_H
#define _INVOKER_H

#include <Messenger.h>

class BHandler;
class BLooper;
class BMessage;

class _EXPORT BInvoker {
public:
	BInvoker();
	// Takes ownership of `message`; the target is `handler` in its looper, or `looper`.
	BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = NULL);
	BInvoker(BMessage* message, BMessenger target);
	virtual ~BInvoker();

	BInvoker(const BInvoker&) = delete;
	BInvoker& operator=(const BInvoker&) = delete;

	// Replaces the model message, deleting the old one; takes ownership of `message`.
	BMessage* Message() const { return fMessage; }
	uint32 Command() const;

	// A handler that is in no looper yet gives an invalid target and B_BAD_VALUE.
	virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = NULL);
	virtual status_t SetTarget(BMessenger messenger);
	BHandler* Target(BLooper** looper = NULL) const { return fMessenger.Target(looper); }
	BMessenger Messenger() const { return fMessenger; }

	// Sends a copy of `message`, or of the model message when it is NULL, to the target. No
	// reply is awaited. B_BAD_VALUE without a message, B_BAD_VALUE or B_BAD_HANDLER when the
	// target does not take it.
	virtual status_t Invoke(BMessage* message = NULL);

private:
	BMessage* fMessage = nullptr;
	BMessenger fMessenger;
};

#endif

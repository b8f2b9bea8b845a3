/*
 * Remembers a handler and its looper as a target and posts messages there while the looper is
 * alive. With a looper alone the handler stays null, and PostMessage() then uses the looper
 * itself.
 */
#include <Looper.h>
#include <Messenger.h>

#include "LooperRegistry.h"

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
{
	status_t status = B_OK;
	if (handler != NULL) {
		fLooper = handler->Looper();
		fHandler = const_cast<BHandler*>(handler);
		// A handler outside a looper has no queue to post to, so it is not kept as a target.
		if (fLooper == nullptr) {
			fHandler = nullptr;
			status = B_MISMATCHED_VALUES;
		}
	} else if (looper != NULL) {
		fLooper = const_cast<BLooper*>(looper);
	} else {
		status = B_BAD_VALUE;
	}
	if (result != NULL)
		*result = status;
}

BHandler* BMessenger::Target(BLooper** looper) const
{
	if (looper != NULL)
		*looper = fLooper;
	return fHandler;
}

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	BMessage message(command);
	return SendMessage(&message, replyTo);
}

status_t BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t) const
{
	if (fLooper == nullptr || message == NULL)
		return B_BAD_VALUE;
	status_t result = B_BAD_VALUE;
	// The registry stays locked during the post, so the looper cannot be destroyed between the
	// check and the call.
	bool alive = platform::with_live_looper(fLooper,
		[&](BLooper* looper) { result = looper->PostMessage(message, fHandler, replyTo); });
	return alive ? result : B_BAD_VALUE;
}

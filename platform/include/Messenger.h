// Sends messages to a handler in its looper, from any thread.
#ifndef _MESSENGER_H
#define _MESSENGER_H

#include <Handler.h>
#include <Message.h>
#include <OS.h>

class BLooper;

class _EXPORT BMessenger {
public:
	BMessenger() = default;
	// Targets `handler` in its looper, or `looper` itself when `handler` is NULL.
	explicit BMessenger(const BHandler* handler, const BLooper* looper = NULL,
		status_t* result = NULL);
	BMessenger(const BMessenger& other) = default;
	BMessenger& operator=(const BMessenger& other) = default;

	bool IsValid() const { return fLooper != nullptr; }
	BHandler* Target(BLooper** looper) const;

	// Posts a copy of `message` (or a bare message of code `command`) to the target. No reply
	// is awaited. Posting never blocks, so `timeout` is accepted for the usual signature only.
	status_t SendMessage(uint32 command, BHandler* replyTo = NULL) const;
	status_t SendMessage(BMessage* message, BHandler* replyTo = NULL,
		bigtime_t timeout = B_INFINITE_TIMEOUT) const;

	bool operator==(const BMessenger& other) const
	{
		return fHandler == other.fHandler && fLooper == other.fLooper;
	}

private:
	BHandler* fHandler = nullptr;
	BLooper* fLooper = nullptr;
};

#endif

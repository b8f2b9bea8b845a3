/*
 * Pairs a message it owns with a messenger, and sends the one through the other on Invoke().
 */
#include <Invoker.h>
#include <Message.h>

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
	: fMessage(message)
{
	SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* message, BMessenger target) : fMessage(message), fMessenger(target) {}

BInvoker::~BInvoker()
{
	delete fMessage;
}

uint32 BInvoker::Command() const
{
	return fMessage != nullptr ? fMessage->what : 0;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	// No target at all is a valid choice here, while the BMessenger constructor would report it as
	// B_BAD_VALUE.
	if (handler == NULL && looper == NULL) {
		fMessenger = BMessenger();
		return B_OK;
	}
	status_t result = B_OK;
	fMessenger = BMessenger(handler, looper, &result);
	return result == B_OK ? B_OK : B_BAD_VALUE;
}

status_t BInvoker::SetTarget(BMessenger messenger)
{
	fMessenger = messenger;
	return B_OK;
}

status_t BInvoker::Invoke(BMessage* message)
{
	// A message passed in is sent instead of the owned one and is not deleted here.
	if (message == NULL)
		message = fMessage;
	if (message == NULL)
		return B_BAD_VALUE;
	return fMessenger.SendMessage(message);
}

/*
 * Forwards messages down a chain of handlers and locks the looper a handler currently belongs to.
 */
#include <Handler.h>
#include <Looper.h>

BHandler::BHandler(const char* name) : fName(name != NULL ? name : "") {}

BHandler::~BHandler() = default;

void BHandler::MessageReceived(BMessage* message)
{
	if (fNextHandler != nullptr)
		fNextHandler->MessageReceived(message);
}

bool BHandler::LockLooper()
{
	BLooper* looper = fLooper.load();
	if (looper == nullptr || !looper->Lock())
		return false;
	// The handler may have changed loopers while Lock() waited, so the lock gained could be the
	// wrong one.
	if (looper != fLooper) {
		looper->Unlock();
		return false;
	}
	return true;
}

void BHandler::UnlockLooper()
{
	if (BLooper* looper = fLooper.load())
		looper->Unlock();
}

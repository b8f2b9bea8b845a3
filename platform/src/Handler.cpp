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
	if (looper != fLooper) {
		looper->Unlock();
		return false;
	}
	return true;
}

status_t BHandler::LockLooperWithTimeout(bigtime_t timeout)
{
	BLooper* looper = fLooper.load();
	if (looper == nullptr)
		return B_BAD_VALUE;
	status_t result = looper->LockWithTimeout(timeout);
	if (result == B_OK && looper != fLooper) {
		looper->Unlock();
		return B_MISMATCHED_VALUES;
	}
	return result;
}

void BHandler::UnlockLooper()
{
	if (BLooper* looper = fLooper.load())
		looper->Unlock();
}

/*
 * A recursive lock made of an owner thread and a count, both guarded by a mutex that is released
 * while a thread waits for its turn. The owner may lock again and must unlock as many times.
 */
#include <Locker.h>

#include <chrono>

BLocker::BLocker() : BLocker("some BLocker") {}

BLocker::BLocker(const char* name) : fName(name != NULL ? name : "") {}

BLocker::~BLocker() = default;

bool BLocker::Lock()
{
	return LockWithTimeout(-1) == B_OK;
}

status_t BLocker::LockWithTimeout(bigtime_t timeout)
{
	std::thread::id self = std::this_thread::get_id();
	std::unique_lock<std::mutex> guard(fMutex);
	// Without this case a thread that locks twice would wait for itself.
	if (fCount > 0 && fOwner == self) {
		fCount++;
		return B_OK;
	}
	auto isFree = [this] { return fCount == 0; };
	if (timeout < 0 || timeout == INT64_MAX) {
		fReleased.wait(guard, isFree);
	} else if (!fReleased.wait_for(guard, std::chrono::microseconds(timeout), isFree)) {
		return B_TIMED_OUT;
	}
	fOwner = self;
	fCount = 1;
	return B_OK;
}

void BLocker::Unlock()
{
	std::lock_guard<std::mutex> guard(fMutex);
	// A thread that does not hold the lock changes nothing.
	if (fCount == 0 || fOwner != std::this_thread::get_id())
		return;
	if (--fCount == 0) {
		fOwner = std::thread::id();
		// One waiter is enough, as only one can take the lock.
		fReleased.notify_one();
	}
}

bool BLocker::IsLocked() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fCount > 0 && fOwner == std::this_thread::get_id();
}

int32 BLocker::CountLocks() const
{
	std::lock_guard<std::mutex> guard(fMutex);
	return fCount;
}

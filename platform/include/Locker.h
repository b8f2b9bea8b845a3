// A recursive lock: the thread that holds it may lock it again.
#ifndef _LOCKER_H
#define _LOCKER_H

#include <SupportDefs.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class _EXPORT BLocker {
public:
	BLocker();
	explicit BLocker(const char* name);
	virtual ~BLocker();

	BLocker(const BLocker&) = delete;
	BLocker& operator=(const BLocker&) = delete;

	bool Lock();
	// B_OK when the lock was taken within `timeout` microseconds (0: only if free now),
	// B_TIMED_OUT otherwise. A negative timeout waits forever.
	status_t LockWithTimeout(bigtime_t timeout);
	void Unlock();

	bool IsLocked() const;  // true when the calling thread holds the lock
	int32 CountLocks() const;
	const char* Name() const { return fName.c_str(); }

private:
	std::string fName;
	mutable std::mutex fMutex;
	std::condition_variable fReleased;
	std::thread::id fOwner;
	int32 fCount = 0;
};

// Holds a BLocker (or a looper) for the lifetime of a scope.
template <class Lockable>
class BAutolock {
public:
	explicit BAutolock(Lockable* lockable) : fLockable(lockable), fLocked(lockable->Lock()) {}
	explicit BAutolock(Lockable& lockable) : BAutolock(&lockable) {}
	~BAutolock()
	{
		if (fLocked)
			fLockable->Unlock();
	}
	bool IsLocked() const { return fLocked; }

	BAutolock(const BAutolock&) = delete;
	BAutolock& operator=(const BAutolock&) = delete;

private:
	Lockable* fLockable;
	bool fLocked;
};

#endif

// System threads kept parked between the platform's threads: a spawned thread's function is
// handed to one that is idle, so that starting a thread costs a wake-up rather than a new
// system thread whose stack faults in afresh.
#include <Processors.h>

#include "ThreadsPrivate.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// Parked threads kept at most: enough for the threads of a few calls of a routine that starts
// one per processor.
const int32 kLeastParked = 16;
const int32 kParkedPerProcessor = 2;

// One system thread: it runs the work it is handed, then parks until it is handed more.
struct Carrier {
	std::mutex lock;
	std::condition_variable handed;
	std::shared_ptr<ParkedWork> work;
	Carrier* nextIdle = nullptr;
};

class CarrierPool {
public:
	CarrierPool() : fMostIdle(std::max(kLeastParked, kParkedPerProcessor * available_processors()))
	{
	}

	// An idle carrier, taken out of the pool, or NULL.
	Carrier* Take()
	{
		std::lock_guard<std::mutex> guard(fLock);
		Carrier* carrier = fIdle;
		if (carrier != nullptr) {
			fIdle = carrier->nextIdle;
			fIdleCount--;
		}
		return carrier;
	}

	// Puts `carrier` back; false when enough are parked, and its thread should end.
	bool Park(Carrier* carrier)
	{
		std::lock_guard<std::mutex> guard(fLock);
		if (fIdleCount >= fMostIdle)
			return false;
		carrier->nextIdle = fIdle;
		fIdle = carrier;
		fIdleCount++;
		return true;
	}

	// Around fork: the pool's lock is held across it, and the child, which has none of the
	// parent's other threads, starts with no parked carrier (theirs are left as they are).
	void LockForFork() { fLock.lock(); }
	void UnlockAfterFork(bool child)
	{
		if (child) {
			fForgotten = fIdle;  // still reachable, for leak checkers
			fIdle = nullptr;
			fIdleCount = 0;
		}
		fLock.unlock();
	}

private:
	std::mutex fLock;
	Carrier* fIdle = nullptr;  // the most recently parked first: its stack is still warm
	int32 fIdleCount = 0;
	const int32 fMostIdle;
	Carrier* fForgotten = nullptr;  // in a child of fork, the parent's parked carriers
};

CarrierPool& pool()
{
	// Never destroyed: parked threads wait on their carriers while the process exits.
	static CarrierPool* instance = [] {
		CarrierPool* made = new CarrierPool;
		pthread_atfork([] { pool().LockForFork(); }, [] { pool().UnlockAfterFork(false); },
			[] { pool().UnlockAfterFork(true); });
		return made;
	}();
	return *instance;
}

// The body of a carrier's system thread, which owns the carrier.
void carry(Carrier* carrier)
{
	for (;;) {
		std::shared_ptr<ParkedWork> work;
		{
			std::unique_lock<std::mutex> guard(carrier->lock);
			carrier->handed.wait(guard, [carrier] { return carrier->work != nullptr; });
			work.swap(carrier->work);
		}
		work->Run();
		bool parked = pool().Park(carrier);
		work->Finish();
		work.reset();
		if (!parked)
			break;
	}
	delete carrier;
}

}  // namespace

status_t run_on_parked_thread(const std::shared_ptr<ParkedWork>& work)
{
	Carrier* carrier = pool().Take();
	if (carrier != nullptr) {
		{
			std::lock_guard<std::mutex> guard(carrier->lock);
			carrier->work = work;
		}
		carrier->handed.notify_one();
		return B_OK;
	}
	carrier = new (std::nothrow) Carrier;
	if (carrier == nullptr)
		return B_NO_MEMORY;
	carrier->work = work;
	try {
		std::thread(carry, carrier).detach();
	} catch (const std::system_error& error) {
		delete carrier;
		return error.code() == std::errc::resource_unavailable_try_again ? B_NO_MORE_THREADS
																		 : B_NO_MEMORY;
	} catch (const std::bad_alloc&) {
		delete carrier;
		return B_NO_MEMORY;
	}
	return B_OK;
}

}  // namespace platform

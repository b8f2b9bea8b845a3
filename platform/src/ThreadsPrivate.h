// Thread services that only the platform itself uses.
#ifndef PLATFORM_THREADS_PRIVATE_H
#define PLATFORM_THREADS_PRIVATE_H

#include <SupportDefs.h>

#include <memory>

namespace platform {

// Lets the calling spawned thread end without anyone waiting for it: its record is released
// and wait_for_thread on it fails from now on.
void detach_current_thread();

// What a parked system thread runs for its caller: Run(), then Finish() once the thread is
// parked again, so that whoever Finish() tells finds the thread ready for the next work.
class ParkedWork {
public:
	virtual ~ParkedWork() = default;
	virtual void Run() = 0;
	virtual void Finish() = 0;
};

// Runs `work` on an idle parked system thread, or on a new one when none is idle; the thread
// parks again once Run() returns (or ends, when enough are parked). B_OK, or
// B_NO_MORE_THREADS / B_NO_MEMORY when no thread could take it: it then never runs.
status_t run_on_parked_thread(const std::shared_ptr<ParkedWork>& work);

}  // namespace platform

#endif

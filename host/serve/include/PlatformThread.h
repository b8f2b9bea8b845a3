// A thread of the server's own, started through the platform's spawn_thread so that a system
// out of threads is an answer the caller handles, never an exception or an abort.
#ifndef HOST_PLATFORM_THREAD_H
#define HOST_PLATFORM_THREAD_H

#include <OS.h>

#include <functional>

namespace host {

class PlatformThread {
public:
	PlatformThread() = default;
	// Waits for the thread, if one was started.
	~PlatformThread();
	PlatformThread(PlatformThread&& other) noexcept;
	PlatformThread& operator=(PlatformThread&& other) noexcept;
	PlatformThread(const PlatformThread&) = delete;
	PlatformThread& operator=(const PlatformThread&) = delete;

	// Runs `work` on a new thread named `name`. False, with `work` not run, when the system
	// cannot start one, or when this object holds a thread already.
	bool Start(const char* name, std::function<void()> work);
	// Waits until the thread has ended; nothing when none was started.
	void Join();
	bool Joinable() const { return fThread > 0; }

private:
	thread_id fThread = -1;
};

}  // namespace host

#endif

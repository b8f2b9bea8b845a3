// Kernel services: threads, passing data between threads, system facts, sleeping and time.
#ifndef _OS_H
#define _OS_H

#include <SupportDefs.h>

typedef int32 thread_id;
typedef int32 (*thread_func)(void* data);

enum {
	B_LOW_PRIORITY = 5,
	B_NORMAL_PRIORITY = 10,
	B_DISPLAY_PRIORITY = 15,
	B_URGENT_DISPLAY_PRIORITY = 20,
	B_REAL_TIME_DISPLAY_PRIORITY = 100,
	B_URGENT_PRIORITY = 110,
	B_REAL_TIME_PRIORITY = 120,
};

#define B_INFINITE_TIMEOUT ((bigtime_t)INT64_MAX)
#define B_OS_NAME_LENGTH 32

struct system_info {
	int32 cpu_count;
};

extern "C" {

// Makes a suspended thread that will run `func(data)`; resume_thread starts it. Returns the
// new thread's id (> 0) or an error code.
_EXPORT thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);
_EXPORT status_t resume_thread(thread_id thread);
// Waits until `thread` has ended and stores its return value. A thread that was never resumed
// is started first. Each spawned thread must be waited for once, which frees its record.
_EXPORT status_t wait_for_thread(thread_id thread, status_t* exitValue);
// The calling thread's id; threads that the platform did not spawn get one on first use.
_EXPORT thread_id find_thread(const char* name);

// Hands `size` bytes and a code to `thread`, blocking while that thread still holds earlier
// data it has not received.
_EXPORT status_t send_data(thread_id thread, int32 code, const void* buffer, size_t bufferSize);
// Blocks until data arrives for the calling thread; copies at most `bufferSize` bytes, stores
// the sender and returns the code.
_EXPORT int32 receive_data(thread_id* sender, void* buffer, size_t bufferSize);
_EXPORT bool has_data(thread_id thread);

_EXPORT status_t get_system_info(system_info* info);

_EXPORT status_t snooze(bigtime_t microseconds);
_EXPORT bigtime_t system_time();  // microseconds since an arbitrary start
}

#endif

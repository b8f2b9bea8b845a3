// Hooks by which tests and the host make the platform's answers reproducible. Not part of the
// interface that add-ons use.
#ifndef _PLATFORM_TESTING_H
#define _PLATFORM_TESTING_H

#include <Point.h>
#include <SupportDefs.h>

extern "C" {

// Makes get_system_info() report `count` processors; 0 restores the machine's own count.
_EXPORT void platform_set_cpu_count(int32 count);

// Makes the next `count` calls of spawn_thread() fail with B_NO_MEMORY, as when the system
// runs out of threads; 0 lets every call succeed again.
_EXPORT void platform_fail_next_spawns(int32 count);
// Makes the `nth` call of spawn_thread() from now fail with B_NO_MORE_THREADS (the first is
// 1), as when the system cannot start another thread; 0 turns this off.
_EXPORT void platform_fail_thread_start(int32 nth);
// Ends the standing threads that run the bands of passes (RowSplitter.h) and waits for each,
// so that the next pass starts them again, as the first pass of a process does. Call it while
// no pass runs.
_EXPORT void platform_end_band_threads();
// Makes the `nth` bitmap pixel buffer of at least `smallest` bytes from now fail to allocate
// (the bitmap's constructor then throws std::bad_alloc, as when memory runs out); 0 turns
// this off.
_EXPORT void platform_fail_large_allocation(int32 nth, int64 smallest);
// Makes available_processors() read the control group files under `root` (instead of
// /sys/fs/cgroup) and the process's groups from `list` (instead of /proc/self/cgroup); NULL
// restores each.
_EXPORT void platform_set_cgroup_files(const char* root, const char* list);
}

// The input source that BView::GetMouse() and modifiers() read: one mouse, in screen
// coordinates, and the modifier keys. Any thread.

// Makes `where` and `buttons` the mouse's state now and drops what was queued.
_EXPORT void platform_set_mouse(BPoint where, uint32 buttons);
// Queues a state for a later read: each read takes the oldest queued state, which stays the
// mouse's state until the next one is taken. A test plays a drag by queueing its steps.
_EXPORT void platform_queue_mouse(BPoint where, uint32 buttons);
// Waits until, after this call, a reader has asked for the mouse and found nothing left
// queued: every queued state has then been read and dealt with. False after `timeout`
// microseconds without such a read.
_EXPORT bool platform_wait_for_mouse_reader(bigtime_t timeout);
// Sets the word that modifiers() returns (B_SHIFT_KEY, ...).
_EXPORT void platform_set_modifiers(uint32 modifiers);

#endif

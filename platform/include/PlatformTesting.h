// Hooks by which tests and the host make the platform's answers reproducible. Not part of the
// interface that add-ons use.
#ifndef _PLATFORM_TESTING_H
#define _PLATFORM_TESTING_H

#include <SupportDefs.h>

extern "C" {

// Makes get_system_info() report `count` processors; 0 restores the machine's own count.
_EXPORT void platform_set_cpu_count(int32 count);

// Makes the next `count` calls of spawn_thread() fail with B_NO_MEMORY, as when the system
// runs out of threads; 0 lets every call succeed again.
_EXPORT void platform_fail_next_spawns(int32 count);

}

#endif

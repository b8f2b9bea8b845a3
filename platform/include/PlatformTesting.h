// Hooks by which tests and the host make the platform's answers reproducible. Not part of the
// interface that add-ons use.
#ifndef _PLATFORM_TESTING_H
#define _PLATFORM_TESTING_H

#include <SupportDefs.h>

extern "C" {

// Makes get_system_info() report `count` processors; 0 restores the machine's own count.
_EXPORT void platform_set_cpu_count(int32 count);

}

#endif

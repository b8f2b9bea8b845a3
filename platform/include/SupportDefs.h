// Integer, status and time types of the platform.
#ifndef _SUPPORT_DEFS_H
#define _SUPPORT_DEFS_H

#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;

// Marks the platform's own symbols as exported even when a client builds with hidden
// visibility, so that add-ons can call into the shared platform library.
#define _EXPORT __attribute__((visibility("default")))
#define _IMPEXP_BE _EXPORT

enum {
	B_OK = 0,
	B_NO_ERROR = 0,
	B_ERROR = -1,
	B_NO_MEMORY = INT32_MIN,
	B_BAD_VALUE = INT32_MIN + 5,
	B_TIMED_OUT = INT32_MIN + 9,
	B_INTERRUPTED = INT32_MIN + 10,
	B_WOULD_BLOCK = INT32_MIN + 11,
	B_NAME_NOT_FOUND = INT32_MIN + 0x4000 + 3,
	B_BAD_THREAD_ID = INT32_MIN + 0x1000 + 1,
	B_NO_MORE_THREADS = INT32_MIN + 0x1000 + 2,
	B_BAD_TYPE = INT32_MIN + 0x4000 + 1,
	B_BAD_INDEX = INT32_MIN + 0x4000 + 2,
	B_MISMATCHED_VALUES = INT32_MIN + 0x4000 + 4,
	B_BAD_HANDLER = INT32_MIN + 0x4000 + 5,
	B_NO_INIT = INT32_MIN + 0x4000 + 7,
};

#ifndef NULL
#define NULL nullptr
#endif

#endif

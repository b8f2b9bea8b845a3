// The memory behind deleted bitmaps. Large pixel buffers of deleted bitmaps are kept for the
// next bitmap of the same length, so that its pages need not be faulted in afresh; a program
// that will make no more bitmaps of those lengths gives them back to the system.
#ifndef _BITMAP_MEMORY_H
#define _BITMAP_MEMORY_H

#include <SupportDefs.h>

extern "C" {

// Frees every pixel buffer kept from deleted bitmaps.
_EXPORT void release_kept_bitmap_memory();
}

#endif

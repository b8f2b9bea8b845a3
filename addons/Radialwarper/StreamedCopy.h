// Storing results past the caches: for results too large to stay cached until they are read
// again, which then cost no read of each line before it is written.
#ifndef RADIALWARPER_STREAMED_COPY_H
#define RADIALWARPER_STREAMED_COPY_H

#include <SupportDefs.h>

// Results larger than this are stored past the caches (a processor's shared cache is tens of
// megabytes; a larger result would be evicted before it is read again).
const int64 kStreamedBytes = (int64)32 << 20;

// Copies `count` words from `from` to `to` (which do not overlap), storing past the caches
// where the processor can; the words are visible to other threads once this returns.
void copy_words_streamed(uint32* to, const uint32* from, int64 count);

#endif

// The one-shot skeleton's pixel pass: swaps the red and blue channels of each word. Replace it
// with the add-on's own pass; keep it free of views, messages and locks, so that tests and
// benchmarks call it directly through OneShotSkeleton_passes.
#ifndef ONE_SHOT_SKELETON_PASS_H
#define ONE_SHOT_SKELETON_PASS_H

#include <SupportDefs.h>

// The word with its red and blue bytes swapped; green and alpha stay.
inline uint32 swap_red_and_blue(uint32 word)
{
	return (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
}

// Swaps red and blue in `count` words in place.
void swap_red_and_blue_words(uint32* words, int32 count);

#endif

/*
 * Applies the single-word swap along a run; a count of zero changes nothing.
 */
#include "OneShotSkeletonPass.h"

void swap_red_and_blue_words(uint32* words, int32 count)
{
	for (int32 i = 0; i < count; i++)
		words[i] = swap_red_and_blue(words[i]);
}

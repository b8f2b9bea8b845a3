// One plate of the four-ink separation of pixel words. A plain function of (source, target,
// count, plate), free of views.
#ifndef INKSPLITTER_PLATE_SEPARATION_H
#define INKSPLITTER_PLATE_SEPARATION_H

#include <SupportDefs.h>

#include <cstddef>

// Word i of `target` becomes the plate of word i of `source`, for i below `count`: the chosen
// ink alone (0 cyan, 1 magenta, 2 yellow, any other value black) printed on white, with the
// source's alpha. `source` and `target` may be the same words. Computed from the folded
// per-pixel form (plate_word), a few vector instructions for four words at a time.
void separate_plate(const uint32* source, uint32* target, size_t count, int32 plate);

// The plate of one word in folded form: with M the largest of red, green and blue, a chromatic
// plate is 255 - (M - channel) in its own channel and 255 in the two others, the black plate
// is M in all three; alpha is kept.
uint32 plate_word(uint32 word, int32 plate);

// The same separation through the colour converter, word by word: inks from the word, all but
// the plate's set to 0, the word back from those inks. The defining form, for tests.
void separate_plate_through_converter(const uint32* source, uint32* target, size_t count,
	int32 plate);

#endif

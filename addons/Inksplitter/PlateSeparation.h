// One plate of the four-ink separation of pixel words, through the colour converter. A plain
// function of (source, target, count, plate), free of views.
#ifndef INKSPLITTER_PLATE_SEPARATION_H
#define INKSPLITTER_PLATE_SEPARATION_H

#include <SupportDefs.h>

#include <cstddef>

// Word i of `target` becomes the plate of word i of `source`, for i below `count`: the chosen
// ink alone (0 cyan, 1 magenta, 2 yellow, any other value black) printed on white, with the
// source's alpha. `source` and `target` may be the same words.
void separate_plate(const uint32* source, uint32* target, size_t count, int32 plate);

#endif

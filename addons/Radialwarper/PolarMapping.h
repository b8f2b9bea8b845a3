// Unrolling an image around its centre: in the result the column is the distance from the
// centre and the row the angle.
#ifndef RADIALWARPER_POLAR_MAPPING_H
#define RADIALWARPER_POLAR_MAPPING_H

#include <BandThreads.h>
#include <SupportDefs.h>

// The word of a result pixel whose source lies outside the layer: white, alpha 0.
const uint32 kOutsideLayerWord = 0x00FFFFFF;

// Fills `work` (width × height words) with the polar map of `layer` (width × height words,
// rows without gaps). Row i holds the angle 2π × (height − i − 1) / height, column j the
// radius (half the layer's diagonal) × j / width; the source is read with y pointing up, its
// centre at (width / 2, height / 2). Runs on `threads`; the words are the same for any number.
void polar_map(const uint32* layer, int32 width, int32 height, uint32* work, BandThreads& threads);

// The threads worth starting for polar_map on a layer `height` rows high: one per processor
// (as get_system_info reports them), no more than there are blocks of rows.
int32 polar_map_threads(int32 height);

#endif

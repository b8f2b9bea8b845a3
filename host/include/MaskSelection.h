// A selection made from a mask image of the layer's size.
#ifndef HOST_MASK_SELECTION_H
#define HOST_MASK_SELECTION_H

#include <Bitmap.h>
#include <Selection.h>

#include <memory>
#include <string>

namespace host {

// Selects the pixels of `mask` whose (red + green + blue) / 3 is at least 128, alpha ignored.
// Throws ImageError, naming `maskPath`, when the mask's size differs from `layerBounds`.
std::unique_ptr<Selection> selection_from_mask(const BBitmap& mask, BRect layerBounds,
	const std::string& maskPath);

}  // namespace host

#endif

// A selection made from a mask image of the layer's size, and the step that keeps the pixels
// outside it.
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

// Copies the pixels of `input` back into `result` wherever `selection`, made from a mask by
// selection_from_mask, does not select: everywhere when it is empty (the mask selected no
// pixel). So whatever an add-on did with the selection, every pixel outside it keeps its
// input value. Throws RunError, naming `label`, when `result` is not of `input`'s size: the
// pixels outside the mask have no place to go back to, or is not a 32-bit bitmap.
void keep_unselected(const BBitmap& input, const Selection& selection, BBitmap* result,
	const std::string& label);

}  // namespace host

#endif

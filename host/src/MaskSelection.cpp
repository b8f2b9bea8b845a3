/*
 * Turns a mask image into a selection of the same size as the layer, taking each pixel as either
 * selected or not by its brightness.
 */
#include <MaskSelection.h>
#include <PngFile.h>

#include <vector>

namespace host {

namespace {

const int32 kSelectedThreshold = 128;

std::string size_text(BRect bounds)
{
	return std::to_string(bounds.IntegerWidth() + 1) + " x "
		+ std::to_string(bounds.IntegerHeight() + 1);
}

}  // namespace

std::unique_ptr<Selection> selection_from_mask(const BBitmap& mask, BRect layerBounds,
	const std::string& maskPath)
{
	BRect maskBounds = mask.Bounds();
	// Only the sizes must agree; the origins of the two rectangles may differ.
	if (maskBounds.IntegerWidth() != layerBounds.IntegerWidth()
		|| maskBounds.IntegerHeight() != layerBounds.IntegerHeight()) {
		throw ImageError(maskPath + ": mask of " + size_text(maskBounds)
			+ " pixels does not fit the image of " + size_text(layerBounds) + " pixels");
	}
	int32 width = maskBounds.IntegerWidth() + 1;
	int32 height = maskBounds.IntegerHeight() + 1;
	std::vector<uint8> selected((size_t)width * height);
	const uint8* bits = static_cast<const uint8*>(mask.Bits());
	for (int32 y = 0; y < height; y++) {
		// Rows are stepped by the bitmap's own stride, which may include padding, while the
		// selected array is packed at width bytes a row.
		const uint8* row = bits + (size_t)y * mask.BytesPerRow();
		for (int32 x = 0; x < width; x++) {
			const uint8* pixel = row + 4 * x;  // blue, green, red, alpha
			// Integer division rounds down: 128, 128, 127 gives 127 and stays unselected. Alpha
			// has no say.
			int32 mean = (pixel[0] + pixel[1] + pixel[2]) / 3;
			selected[(size_t)y * width + x] = mean >= kSelectedThreshold ? 1 : 0;
		}
	}
	auto selection = std::make_unique<Selection>(layerBounds);
	selection->SelectMask(selected.data(), width);
	return selection;
}

}  // namespace host

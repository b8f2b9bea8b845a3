/*
 * Turns a mask image into a Selection and, after an add-on has run, puts back the pixels outside
 * that selection. Both functions compare sizes before they loop, because one width and height then
 * index two images. Bitmap rows are found through BytesPerRow, since a row may be longer than its
 * pixels.
 */
#include <MaskSelection.h>

#include <HostErrors.h>
#include <PngFile.h>

#include <vector>

namespace host {

namespace {

const int32 kSelectedThreshold = 128;

std::string size_text(BRect bounds)
{
	// A BRect includes both its edges: bounds from 0 to 99 are 100 pixels wide, hence the + 1 here
	// and below.
	return std::to_string(bounds.IntegerWidth() + 1) + " x "
		+ std::to_string(bounds.IntegerHeight() + 1);
}

bool same_size(BRect a, BRect b)
{
	// Positions are left out: rectangles of equal size match wherever they start.
	return a.IntegerWidth() == b.IntegerWidth() && a.IntegerHeight() == b.IntegerHeight();
}

}  // namespace

std::unique_ptr<Selection> selection_from_mask(const BBitmap& mask, BRect layerBounds,
	const std::string& maskPath)
{
	BRect maskBounds = mask.Bounds();
	if (!same_size(maskBounds, layerBounds)) {
		throw imageio::ImageError(maskPath + ": mask of " + size_text(maskBounds)
			+ " pixels does not fit the image of " + size_text(layerBounds) + " pixels");
	}
	int32 width = maskBounds.IntegerWidth() + 1;
	int32 height = maskBounds.IntegerHeight() + 1;
	std::vector<uint8> selected((size_t)width * height);
	const uint8* bits = static_cast<const uint8*>(mask.Bits());
	for (int32 y = 0; y < height; y++) {
		const uint8* row = bits + (size_t)y * mask.BytesPerRow();
		for (int32 x = 0; x < width; x++) {
			const uint8* pixel = row + 4 * x;  // blue, green, red, alpha
			// Alpha does not count and the division rounds down: 255, 128 and 0 sum to 383 and
			// give 127, just below the threshold, so that pixel stays unselected.
			int32 mean = (pixel[0] + pixel[1] + pixel[2]) / 3;
			selected[(size_t)y * width + x] = mean >= kSelectedThreshold ? 1 : 0;
		}
	}
	auto selection = std::make_unique<Selection>(layerBounds);
	// The array has one byte per pixel and no padding, so its row length is the width.
	selection->SelectMask(selected.data(), width);
	return selection;
}

void keep_unselected(const BBitmap& input, const Selection& selection, BBitmap* result,
	const std::string& label)
{
	// The loop below copies whole 32-bit pixels, alpha included, so any other pixel size would
	// make it write to the wrong places.
	if (bytes_per_pixel(result->ColorSpace()) != 4 || !result->IsValid())
		throw RunError(label + " gave a result that is not a 32-bit bitmap");
	if (!same_size(input.Bounds(), result->Bounds())) {
		throw RunError(label + " gave a result of " + size_text(result->Bounds())
			+ " pixels for an image of " + size_text(input.Bounds())
			+ " pixels; the pixels outside the selection cannot be kept");
	}
	int32 width = input.Bounds().IntegerWidth() + 1;
	int32 height = input.Bounds().IntegerHeight() + 1;
	for (int32 y = 0; y < height; y++) {
		const uint32* from = reinterpret_cast<const uint32*>(
			static_cast<const uint8*>(input.Bits()) + (size_t)y * input.BytesPerRow());
		uint32* to = reinterpret_cast<uint32*>(
			static_cast<uint8*>(result->Bits()) + (size_t)y * result->BytesPerRow());
		for (int32 x = 0; x < width; x++) {
			// An empty selection has no mask, and IncludesPixel would take it as all.
			if (selection.IsEmpty() || !selection.IncludesPixel(x, y))
				to[x] = from[x];
		}
	}
}

}  // namespace host

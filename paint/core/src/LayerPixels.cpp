// Layers in and out of bitmaps, row by row (a bitmap's rows may be padded).
#include <LayerPixels.h>

#include <cstring>
#include <stdexcept>

namespace paint {

namespace {

const int32 kBytesPerPixel = 4;

// A BRect includes its right and bottom edges, so 640 x 480 pixels span 0 to 639 and 0 to 479.
BRect layer_bounds(int32 width, int32 height)
{
	return BRect(0, 0, width - 1, height - 1);
}

}  // namespace

std::unique_ptr<BBitmap> bitmap_from_pixels(const LayerPixels& layer)
{
	// Widened before multiplying so that large layers do not overflow int32. A 3 x 2 layer has
	// rows of 12 bytes and must bring 24 bytes in all.
	size_t rowBytes = (size_t)layer.width * kBytesPerPixel;
	if (layer.width < 1 || layer.height < 1 || layer.bgra.size() != rowBytes * layer.height)
		throw std::invalid_argument("the layer's pixels do not fill its size");
	auto bitmap = std::make_unique<BBitmap>(layer_bounds(layer.width, layer.height), B_RGBA32);
	uint8* target = static_cast<uint8*>(bitmap->Bits());
	for (int32 row = 0; row < layer.height; row++) {
		// Each row starts at a multiple of BytesPerRow in the bitmap but of rowBytes in the layer;
		// one copy of the whole block would shift rows wherever the bitmap pads them.
		std::memcpy(target + (size_t)row * bitmap->BytesPerRow(), &layer.bgra[row * rowBytes],
			rowBytes);
	}
	return bitmap;
}

LayerPixels pixels_from_bitmap(const BBitmap& bitmap, int32 x, int32 y)
{
	LayerPixels layer;
	// The inverse of layer_bounds: bounds from 0 to 639 are 639 wide to BRect, but 640 pixels.
	layer.width = bitmap.Bounds().IntegerWidth() + 1;
	layer.height = bitmap.Bounds().IntegerHeight() + 1;
	layer.x = x;
	layer.y = y;
	size_t rowBytes = (size_t)layer.width * kBytesPerPixel;
	layer.bgra.resize(rowBytes * layer.height);
	const uint8* source = static_cast<const uint8*>(bitmap.Bits());
	for (int32 row = 0; row < layer.height; row++) {
		std::memcpy(&layer.bgra[row * rowBytes], source + (size_t)row * bitmap.BytesPerRow(),
			rowBytes);
	}
	return layer;
}

// Takes one byte a pixel, without row padding, and throws std::invalid_argument unless the count
// is exactly width * height.
std::unique_ptr<BBitmap> mask_bitmap(const std::vector<uint8>& mask, int32 width, int32 height)
{
	if (width < 1 || height < 1 || mask.size() != (size_t)width * height)
		throw std::invalid_argument("the selection's mask is not of the layer's size");
	auto bitmap = std::make_unique<BBitmap>(layer_bounds(width, height), B_RGBA32);
	uint8* target = static_cast<uint8*>(bitmap->Bits());
	for (int32 row = 0; row < height; row++) {
		uint8* pixel = target + (size_t)row * bitmap->BytesPerRow();
		for (int32 column = 0; column < width; column++, pixel += kBytesPerPixel) {
			uint8 level = mask[(size_t)row * width + column];
			// Equal blue, green and red keep the mask byte as the pixel's gray level; alpha is
			// opaque throughout.
			pixel[0] = pixel[1] = pixel[2] = level;
			pixel[3] = 255;
		}
	}
	return bitmap;
}

}  // namespace paint

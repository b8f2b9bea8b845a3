// A paint program's layer as the paint host hands it over, and its passage to and from the
// bitmaps the add-ons work on.
#ifndef PAINT_LAYER_PIXELS_H
#define PAINT_LAYER_PIXELS_H

#include <Bitmap.h>

#include <memory>
#include <vector>

namespace paint {

// A layer's pixels: 8-bit B, G, R, A (the add-ons' own order), rows packed top to bottom.
struct LayerPixels {
	int32 width = 0;
	int32 height = 0;
	int32 x = 0;  // the layer's offsets in the image, in pixels
	int32 y = 0;
	std::vector<uint8> bgra;  // width * height * 4 bytes
};

// A new B_RGBA32 bitmap of the layer's pixels. The layer must hold width * height pixels.
std::unique_ptr<BBitmap> bitmap_from_pixels(const LayerPixels& layer);

// The pixels of a 32-bit bitmap as a layer at the offsets (x, y).
LayerPixels pixels_from_bitmap(const BBitmap& bitmap, int32 x, int32 y);

// A mask image of width x height for the host's masks rule, one byte a pixel of `mask` as its
// gray level: a pixel is selected where its byte is at least 128.
std::unique_ptr<BBitmap> mask_bitmap(const std::vector<uint8>& mask, int32 width, int32 height);

}  // namespace paint

#endif

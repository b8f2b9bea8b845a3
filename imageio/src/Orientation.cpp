#include <ImageCodecs.h>

namespace imageio {

namespace {

// Where the pixel at (x, y) of an upright picture of `width` x `height` is found in a stored
// image of orientation `orientation` (TIFF and EXIF numbering: 1 rows from the top, columns
// from the left; 2 columns from the right; 3 turned half round; 4 rows from the bottom; 5-8 the
// same with rows and columns exchanged).
void stored_position(int orientation, int32 x, int32 y, int32 width, int32 height, int32* sx,
	int32* sy)
{
	switch (orientation) {
		case 2:
			*sx = width - 1 - x, *sy = y;
			break;
		case 3:
			*sx = width - 1 - x, *sy = height - 1 - y;
			break;
		case 4:
			*sx = x, *sy = height - 1 - y;
			break;
		case 5:
			*sx = y, *sy = x;
			break;
		case 6:
			*sx = y, *sy = width - 1 - x;
			break;
		case 7:
			*sx = height - 1 - y, *sy = width - 1 - x;
			break;
		case 8:
			*sx = height - 1 - y, *sy = x;
			break;
		default:
			*sx = x, *sy = y;
			break;
	}
}

}  // namespace

std::unique_ptr<BBitmap> apply_orientation(std::unique_ptr<BBitmap> bitmap, int orientation)
{
	if (orientation < 2 || orientation > 8)
		return bitmap;
	int32 storedWidth = bitmap->Bounds().IntegerWidth() + 1;
	int32 storedHeight = bitmap->Bounds().IntegerHeight() + 1;
	bool turned = orientation >= 5;
	int32 width = turned ? storedHeight : storedWidth;
	int32 height = turned ? storedWidth : storedHeight;
	auto upright = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGB32);
	const uint32* source = static_cast<const uint32*>(bitmap->Bits());
	uint32* target = static_cast<uint32*>(upright->Bits());
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			int32 sx, sy;
			stored_position(orientation, x, y, width, height, &sx, &sy);
			target[(size_t)y * width + x] = source[(size_t)sy * storedWidth + sx];
		}
	}
	return upright;
}

}  // namespace imageio

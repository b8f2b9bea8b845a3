// Turning a picture upright as its orientation tag asks, and the tag read from EXIF data;
// every format's reader uses these.
#include <ImageCodecs.h>

#include <libexif/exif-data.h>

#include <cstring>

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

int exif_orientation(const uint8* data, size_t size)
{
	// libexif wants the block as JPEG's APP1 holds it: the TIFF header alone gets the prefix.
	static const uint8 kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
	std::vector<uint8> block;
	if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0)) {
		block.assign(kPrefix, kPrefix + sizeof(kPrefix));
		block.insert(block.end(), data, data + size);
		data = block.data();
		size = block.size();
	}
	if (size < sizeof(kPrefix) || std::memcmp(data, kPrefix, sizeof(kPrefix)) != 0
		|| size > 0xFFFFFFFFu)
		return 1;
	ExifData* exif = exif_data_new_from_data(data, (unsigned int)size);
	if (exif == nullptr)
		return 1;
	int orientation = 1;
	ExifContent* first = exif->ifd[EXIF_IFD_0];
	if (ExifEntry* entry = exif_content_get_entry(first, EXIF_TAG_ORIENTATION)) {
		if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2)
			orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
	}
	exif_data_unref(exif);
	return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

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

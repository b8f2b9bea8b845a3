// addon-contact-sheet OUTPUT IMAGE...: puts the images side by side, each scaled to a tile of
// the same width, four to a row, into one PNG.
#include <HostErrors.h>
#include <PngFile.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int32 kTileWidth = 300;
const int32 kColumns = 4;
const int32 kGap = 8;
const uint32 kBackground = 0xFF202020;

// Nearest-neighbour scaling of `image` to `width` pixels wide, keeping its proportions.
void draw_tile(const BBitmap& image, BBitmap& sheet, int32 left, int32 top, int32 width,
	int32 height)
{
	int32 sourceWidth = image.Bounds().IntegerWidth() + 1;
	int32 sourceHeight = image.Bounds().IntegerHeight() + 1;
	const uint32* source = static_cast<const uint32*>(image.Bits());
	uint32* target = static_cast<uint32*>(sheet.Bits());
	int32 stride = sheet.BytesPerRow() / 4;
	for (int32 y = 0; y < height; y++) {
		// The 64-bit product cannot overflow for large images. With 600 source rows and a 300-row
		// tile, y = 10 takes row 20.
		int32 sy = std::min(sourceHeight - 1, (int32)((int64)y * sourceHeight / height));
		for (int32 x = 0; x < width; x++) {
			int32 sx = std::min(sourceWidth - 1, (int32)((int64)x * sourceWidth / width));
			uint32 word = source[(size_t)sy * sourceWidth + sx];
			// Alpha is forced to 255, so a transparent pixel shows its stored colour, not the
			// sheet's background.
			target[(size_t)(top + y) * stride + left + x] = word | 0xFF000000u;
		}
	}
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc < 3) {
		std::fprintf(stderr, "usage: addon-contact-sheet OUTPUT IMAGE...\n");
		return host::kExitUsage;
	}
	try {
		std::vector<std::unique_ptr<BBitmap>> images;
		int32 tileHeight = 0;
		for (int i = 2; i < argc; i++) {
			images.push_back(host::read_png(argv[i]));
			BRect bounds = images.back()->Bounds();
			// Bounds are inclusive, hence the + 1; a 600 x 400 image gets height 300 * 400 / 600 =
			// 200.
			int32 height = (int32)((int64)kTileWidth * (bounds.IntegerHeight() + 1)
				/ (bounds.IntegerWidth() + 1));
			// Every row is as high as the tallest tile; shorter ones leave background below them.
			tileHeight = std::max(tileHeight, height);
		}
		int32 count = (int32)images.size();
		int32 columns = std::min(count, kColumns);
		// Rounds up, so 5 images take 2 rows.
		int32 rows = (count + kColumns - 1) / kColumns;
		// The gap also runs along the outer edges: 2 columns need 2 * 308 + 8 = 624 pixels, so the
		// inclusive right edge is 623.
		BBitmap sheet(BRect(0, 0, columns * (kTileWidth + kGap) + kGap - 1,
						  rows * (tileHeight + kGap) + kGap - 1),
			B_RGB32);
		uint32* bits = static_cast<uint32*>(sheet.Bits());
		std::fill(bits, bits + sheet.BitsLength() / 4, kBackground);
		for (int32 i = 0; i < count; i++) {
			BRect bounds = images[i]->Bounds();
			// Must stay the same formula as in the first pass, or a tile could outgrow tileHeight
			// and run past its cell.
			int32 height = (int32)((int64)kTileWidth * (bounds.IntegerHeight() + 1)
				/ (bounds.IntegerWidth() + 1));
			// Image 5 of a sheet has i = 4: column 0 of row 1, at left 8.
			draw_tile(*images[i], sheet, kGap + (i % kColumns) * (kTileWidth + kGap),
				kGap + (i / kColumns) * (tileHeight + kGap), kTileWidth, height);
		}
		// Written last, so an image that fails to read leaves the output untouched.
		host::write_png(argv[1], sheet);
	} catch (const host::ImageError& error) {
		std::fprintf(stderr, "addon-contact-sheet: %s\n", error.what());
		return host::kExitImage;
	}
	return host::kExitSuccess;
}

#include "ArrayBitmap.h"

#include <RowSplitter.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pyhost {

namespace {

// Images at least this large are converted by several threads: a copy of a few megabytes is
// otherwise a noticeable part of a fast add-on's time.
const int64 kPixelsForThreads = 1 << 20;
// Rows of a band at least, so that a narrow band is not spread thinly.
const int32 kSmallestBandRows = 16;

// Swaps the first and third byte of each 4-byte pixel: RGBA to BGRA and back.
inline uint32 swap_red_blue(uint32 word)
{
	return (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
}

// Runs `rows(first, end)` over [0, height), on the processors this process may use (the
// platform's row splitter) for a large image.
template <typename Rows>
void for_row_bands(int64 height, int64 width, const Rows& rows)
{
	int32 threads = height * width >= kPixelsForThreads ? 0 : 1;
	run_split_rows(0, (int32)height - 1, threads, kSmallestBandRows,
		[&rows](int32 top, int32 bottom) { rows(top, (int64)bottom + 1); });
}

void convert_row(const PixelView& view, const uint8* from, uint32* to)
{
	const int64 width = view.width;
	bool packed = view.channelStride == 1 && view.pixelStride == view.channels;
	if (packed && view.channels == 4) {
		for (int64 x = 0; x < width; x++) {
			uint32 word;
			std::memcpy(&word, from + 4 * x, 4);
			to[x] = swap_red_blue(word);
		}
		return;
	}
	if (packed && view.channels == 3) {
		for (int64 x = 0; x < width; x++) {
			const uint8* p = from + 3 * x;
			to[x] = 0xFF000000u | (uint32)p[0] << 16 | (uint32)p[1] << 8 | p[2];
		}
		return;
	}
	for (int64 x = 0; x < width; x++) {
		const uint8* p = from + x * view.pixelStride;
		if (view.channels == 1) {
			uint32 v = view.boolean ? (*p != 0 ? 0xFFu : 0u) : *p;
			to[x] = 0xFF000000u | v << 16 | v << 8 | v;
			continue;
		}
		uint32 r = p[0], g = p[view.channelStride], b = p[2 * view.channelStride];
		uint32 a = view.channels == 4 ? p[3 * view.channelStride] : 0xFFu;
		to[x] = a << 24 | r << 16 | g << 8 | b;
	}
}

}  // namespace

std::unique_ptr<BBitmap> bitmap_from_pixels(const PixelView& view)
{
	auto bitmap =
		std::make_unique<BBitmap>(BRect(0, 0, (float)(view.width - 1), (float)(view.height - 1)),
			B_RGB32, B_UNINITIALIZED_BITS);
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	const int64 bytesPerRow = bitmap->BytesPerRow();
	for_row_bands(view.height, view.width, [&](int64 first, int64 end) {
		for (int64 y = first; y < end; y++) {
			convert_row(view, view.data + y * view.rowStride,
				reinterpret_cast<uint32*>(bits + y * bytesPerRow));
		}
	});
	return bitmap;
}

void pixels_from_bitmap(const BBitmap& bitmap, uint8* target, int64 channels)
{
	const int64 width = bitmap.Bounds().IntegerWidth() + 1;
	const int64 height = bitmap.Bounds().IntegerHeight() + 1;
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	const int64 bytesPerRow = bitmap.BytesPerRow();
	for_row_bands(height, width, [&](int64 first, int64 end) {
		for (int64 y = first; y < end; y++) {
			const uint8* from = bits + y * bytesPerRow;
			uint8* to = target + y * width * channels;
			if (channels == 4) {
				for (int64 x = 0; x < width; x++) {
					uint32 word;
					std::memcpy(&word, from + 4 * x, 4);
					word = swap_red_blue(word);
					std::memcpy(to + 4 * x, &word, 4);
				}
				continue;
			}
			for (int64 x = 0; x < width; x++) {
				to[3 * x] = from[4 * x + 2];
				to[3 * x + 1] = from[4 * x + 1];
				to[3 * x + 2] = from[4 * x];
			}
		}
	});
}

void rgba_in_place(BBitmap& bitmap)
{
	const int64 width = bitmap.Bounds().IntegerWidth() + 1;
	const int64 height = bitmap.Bounds().IntegerHeight() + 1;
	uint8* bits = static_cast<uint8*>(bitmap.Bits());
	const int64 bytesPerRow = bitmap.BytesPerRow();
	for_row_bands(height, width, [&](int64 first, int64 end) {
		for (int64 y = first; y < end; y++) {
			uint32* row = reinterpret_cast<uint32*>(bits + y * bytesPerRow);
			for (int64 x = 0; x < width; x++)
				row[x] = swap_red_blue(row[x]);
		}
	});
}

}  // namespace pyhost

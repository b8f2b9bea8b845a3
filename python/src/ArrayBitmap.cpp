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

// Where red and blue lie in a pixel of `layout`, in channel strides from its first byte.
struct ChannelOrder {
	int64 red;
	int64 blue;
};

ChannelOrder channel_order(Layout layout)
{
	return layout == Layout::kBgra ? ChannelOrder{2, 0} : ChannelOrder{0, 2};
}

bool is_packed(int64 pixelStride, int64 channelStride, Layout layout)
{
	return layout == Layout::kGray ? pixelStride == 1
								   : channelStride == 1 && pixelStride == channel_count(layout);
}

void convert_row(const PixelView& view, const uint8* from, uint32* to)
{
	const int64 width = view.width;
	if (is_packed(view.pixelStride, view.channelStride, view.layout)) {
		switch (view.layout) {
			case Layout::kBgra:
				std::memcpy(to, from, 4 * width);
				return;
			case Layout::kRgba:
				for (int64 x = 0; x < width; x++) {
					uint32 word;
					std::memcpy(&word, from + 4 * x, 4);
					to[x] = swap_red_blue(word);
				}
				return;
			case Layout::kRgb:
				for (int64 x = 0; x < width; x++) {
					const uint8* p = from + 3 * x;
					to[x] = 0xFF000000u | (uint32)p[0] << 16 | (uint32)p[1] << 8 | p[2];
				}
				return;
			case Layout::kGray:
				break;
		}
	}
	if (view.layout == Layout::kGray) {
		for (int64 x = 0; x < width; x++) {
			uint8 level = from[x * view.pixelStride];
			uint32 v = view.boolean ? (level != 0 ? 0xFFu : 0u) : level;
			to[x] = 0xFF000000u | v << 16 | v << 8 | v;
		}
		return;
	}
	const ChannelOrder order = channel_order(view.layout);
	const int64 step = view.channelStride;
	for (int64 x = 0; x < width; x++) {
		const uint8* p = from + x * view.pixelStride;
		uint32 r = p[order.red * step], g = p[step], b = p[order.blue * step];
		uint32 a = view.layout == Layout::kRgb ? 0xFFu : p[3 * step];
		to[x] = a << 24 | r << 16 | g << 8 | b;
	}
}

void write_row(const uint8* from, int64 width, const PixelTarget& target, uint8* to)
{
	if (is_packed(target.pixelStride, target.channelStride, target.layout)) {
		switch (target.layout) {
			case Layout::kBgra:
				std::memcpy(to, from, 4 * width);
				return;
			case Layout::kRgba:
				for (int64 x = 0; x < width; x++) {
					uint32 word;
					std::memcpy(&word, from + 4 * x, 4);
					word = swap_red_blue(word);
					std::memcpy(to + 4 * x, &word, 4);
				}
				return;
			case Layout::kRgb:
				for (int64 x = 0; x < width; x++) {
					to[3 * x] = from[4 * x + 2];
					to[3 * x + 1] = from[4 * x + 1];
					to[3 * x + 2] = from[4 * x];
				}
				return;
			case Layout::kGray:
				for (int64 x = 0; x < width; x++)
					to[x] = from[4 * x + 2];
				return;
		}
	}
	if (target.layout == Layout::kGray) {
		for (int64 x = 0; x < width; x++)
			to[x * target.pixelStride] = from[4 * x + 2];
		return;
	}
	const ChannelOrder order = channel_order(target.layout);
	const int64 step = target.channelStride;
	for (int64 x = 0; x < width; x++) {
		const uint8* p = from + 4 * x;
		uint8* q = to + x * target.pixelStride;
		q[order.red * step] = p[2];
		q[step] = p[1];
		q[order.blue * step] = p[0];
		if (target.layout != Layout::kRgb)
			q[3 * step] = p[3];
	}
}

}  // namespace

int64 channel_count(Layout layout)
{
	switch (layout) {
		case Layout::kRgb:
			return 3;
		case Layout::kGray:
			return 1;
		default:
			return 4;
	}
}

bool PixelView::IsBitmapMemory() const
{
	return layout == Layout::kBgra && channelStride == 1 && pixelStride == 4
		&& rowStride == 4 * width;
}

std::unique_ptr<BBitmap> bitmap_from_pixels(const PixelView& view)
{
	auto bitmap =
		std::make_unique<BBitmap>(BRect(0, 0, (float)(view.width - 1), (float)(view.height - 1)),
			B_RGB32, B_UNINITIALIZED_BITS);
	copy_into_bitmap(view, bitmap.get());
	return bitmap;
}

void copy_into_bitmap(const PixelView& view, BBitmap* bitmap)
{
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	const int64 bytesPerRow = bitmap->BytesPerRow();
	for_row_bands(view.height, view.width, [&](int64 first, int64 end) {
		for (int64 y = first; y < end; y++) {
			convert_row(view, view.data + y * view.rowStride,
				reinterpret_cast<uint32*>(bits + y * bytesPerRow));
		}
	});
}

void pixels_from_bitmap(const BBitmap& bitmap, const PixelTarget& target)
{
	const int64 width = bitmap.Bounds().IntegerWidth() + 1;
	const int64 height = bitmap.Bounds().IntegerHeight() + 1;
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	const int64 bytesPerRow = bitmap.BytesPerRow();
	for_row_bands(height, width, [&](int64 first, int64 end) {
		for (int64 y = first; y < end; y++)
			write_row(bits + y * bytesPerRow, width, target, target.data + y * target.rowStride);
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

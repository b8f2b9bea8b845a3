// Pixels between numpy arrays and bitmaps: each layout's channel order in one table, read
// by one row mover in either direction, with the rows in bands on the row splitter.
#include "ArrayBitmap.h"

#include <RowSplitter.h>

#include <cstring>
#include <utility>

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

// Which byte of a bitmap's pixel (blue, green, red, alpha) each channel of an array's pixel
// is, in the array's order: each layout's one fact, read both ways. A bitmap's pixel takes
// alpha 255 from a layout without it, and a gray level into red, green and blue.
struct ChannelMap {
	int64 count;
	int64 bitmapByte[4];
};

constexpr ChannelMap kChannelMaps[] = {
	{4, {2, 1, 0, 3}},  // Layout::kRgba
	{3, {2, 1, 0, 0}},  // Layout::kRgb
	{4, {0, 1, 2, 3}},  // Layout::kBgra
	{1, {2, 0, 0, 0}},  // Layout::kGray
};

static_assert(static_cast<int>(Layout::kRgba) == 0 && static_cast<int>(Layout::kRgb) == 1
		&& static_cast<int>(Layout::kBgra) == 2 && static_cast<int>(Layout::kGray) == 3,
	"kChannelMaps is in the order of Layout");

constexpr const ChannelMap& channel_map(Layout layout)
{
	return kChannelMaps[static_cast<int>(layout)];
}

// Whether the array's channels are the bitmap's bytes, each in its place, or red and blue
// swapped: then a whole row is one copy, or one swap a pixel.
constexpr bool is_bitmap_order(const ChannelMap& map)
{
	return map.count == 4 && map.bitmapByte[0] == 0 && map.bitmapByte[1] == 1
		&& map.bitmapByte[2] == 2 && map.bitmapByte[3] == 3;
}

constexpr bool is_swapped_order(const ChannelMap& map)
{
	return map.count == 4 && map.bitmapByte[0] == 2 && map.bitmapByte[1] == 1
		&& map.bitmapByte[2] == 0 && map.bitmapByte[3] == 3;
}

// The two directions of a row's pixels: from an array into a bitmap, and back. A bitmap's
// pixel is held as its word, a channel's byte at `shift` in it.
struct IntoBitmap {
	static constexpr bool kIntoBitmap = true;
	using ArrayByte = const uint8;
	using BitmapByte = uint8;
	using Word = uint32;
	static void Move(ArrayByte& array, Word& word, int shift) { word |= (uint32)array << shift; }
};

struct OutOfBitmap {
	static constexpr bool kIntoBitmap = false;
	using ArrayByte = uint8;
	using BitmapByte = const uint8;
	using Word = const uint32;
	static void Move(ArrayByte& array, Word& word, int shift) { array = (uint8)(word >> shift); }
};

// An array's row where it lies: `width` pixels, strides in bytes.
template <typename Direction>
struct ArrayRow {
	typename Direction::ArrayByte* data;
	int64 width;
	int64 pixelStride;
	int64 channelStride;
	bool boolean;  // gray of bools, going in: any level but 0 is white
};

// Fills in what a bitmap's pixel has and the layout has not: the gray level in green and blue
// too, and alpha.
template <Layout kLayout>
inline uint32 completed_pixel(uint32 word, bool boolean)
{
	if constexpr (kLayout == Layout::kGray) {
		uint32 level = boolean ? (word != 0 ? 0xFFu : 0u) : word >> 16;
		word = level << 16 | level << 8 | level;
	}
	if constexpr (channel_map(kLayout).count < 4)
		word |= 0xFF000000u;
	return word;
}

// Moves each channel of one pixel between the array and the pixel's word, each at its own
// shift fixed at compile time.
template <typename Direction, Layout kLayout, size_t... kChannels>
inline void move_channels(typename Direction::ArrayByte* array, int64 channelStride,
	typename Direction::Word& word, std::index_sequence<kChannels...>)
{
	(Direction::Move(array[(int64)kChannels * channelStride], word,
		 8 * (int)channel_map(kLayout).bitmapByte[kChannels]),
		...);
}

// Moves one row between the array and a bitmap's row of 4-byte pixels. A packed row (its
// channels one byte apart, its pixels one after another) has its strides fixed here, so that
// the compiler sees them.
template <typename Direction, Layout kLayout, bool kPacked>
void move_pixels(const ArrayRow<Direction>& row, typename Direction::BitmapByte* bitmap)
{
	constexpr ChannelMap map = channel_map(kLayout);
	if constexpr (kPacked && (is_bitmap_order(map) || is_swapped_order(map))) {
		const uint8* from;
		uint8* to;
		if constexpr (Direction::kIntoBitmap)
			from = row.data, to = bitmap;
		else
			from = bitmap, to = row.data;
		if constexpr (is_bitmap_order(map)) {
			std::memcpy(to, from, 4 * row.width);
		} else {
			for (int64 x = 0; x < row.width; x++) {
				uint32 word;
				std::memcpy(&word, from + 4 * x, 4);
				word = swap_red_blue(word);
				std::memcpy(to + 4 * x, &word, 4);
			}
		}
	} else {
		const int64 pixelStride = kPacked ? map.count : row.pixelStride;
		const int64 channelStride = kPacked ? 1 : row.channelStride;
		typename Direction::ArrayByte* array = row.data;
		// Each bitmap pixel is read or written as one word (the bitmaps' bytes are in
		// little-endian order), its channels shifted in or out of it.
		for (int64 x = 0; x < row.width; x++, array += pixelStride, bitmap += 4) {
			uint32 word = 0;
			if constexpr (!Direction::kIntoBitmap)
				std::memcpy(&word, bitmap, 4);
			move_channels<Direction, kLayout>(array, channelStride, word,
				std::make_index_sequence<map.count>());
			if constexpr (Direction::kIntoBitmap) {
				word = completed_pixel<kLayout>(word, row.boolean);
				std::memcpy(bitmap, &word, 4);
			}
		}
	}
}

template <typename Direction, Layout kLayout>
void move_row_of(const ArrayRow<Direction>& row, typename Direction::BitmapByte* bitmap)
{
	bool packed = kLayout == Layout::kGray
		? row.pixelStride == 1
		: row.channelStride == 1 && row.pixelStride == channel_map(kLayout).count;
	if (packed)
		move_pixels<Direction, kLayout, true>(row, bitmap);
	else
		move_pixels<Direction, kLayout, false>(row, bitmap);
}

template <typename Direction>
void move_row(Layout layout, const ArrayRow<Direction>& row, typename Direction::BitmapByte* bitmap)
{
	switch (layout) {
		case Layout::kRgba:
			return move_row_of<Direction, Layout::kRgba>(row, bitmap);
		case Layout::kRgb:
			return move_row_of<Direction, Layout::kRgb>(row, bitmap);
		case Layout::kBgra:
			return move_row_of<Direction, Layout::kBgra>(row, bitmap);
		case Layout::kGray:
			return move_row_of<Direction, Layout::kGray>(row, bitmap);
	}
}

}  // namespace

int64 channel_count(Layout layout)
{
	return channel_map(layout).count;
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
			ArrayRow<IntoBitmap> row = {view.data + y * view.rowStride, view.width,
				view.pixelStride, view.channelStride, view.boolean};
			move_row(view.layout, row, bits + y * bytesPerRow);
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
		for (int64 y = first; y < end; y++) {
			ArrayRow<OutOfBitmap> row = {target.data + y * target.rowStride, width,
				target.pixelStride, target.channelStride, false};
			move_row(target.layout, row, bits + y * bytesPerRow);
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

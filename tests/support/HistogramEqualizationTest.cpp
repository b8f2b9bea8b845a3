// Tile tables, plain and clipped, and the equalization that blends them.
#include <ImageProcessingLibrary.h>

#include "TestCommon.h"
#include "VectorForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>

namespace {

using IPL = ImageProcessingLibrary;
using test::argb;
using test::make_bitmap;
using test::words_of;
using Table = std::array<uint8, 256>;

uint32 gray(uint32 level)
{
	return argb(255, level, level, level);
}

Table ramp()
{
	Table table;
	std::iota(table.begin(), table.end(), 0);
	return table;
}

Table clipped_table(BBitmap* bitmap, int32 left, int32 top, int32 size, int32 clip)
{
	Table table;
	table.fill(0xAA);
	IPL::calculate_local_mapping_function_clip(bitmap, left, top, size, clip, table.data());
	return table;
}

Table plain_table(BBitmap* bitmap, int32 left, int32 top, int32 size)
{
	Table table;
	table.fill(0xAA);
	IPL::calculate_local_mapping_function(bitmap, left, top, size, table.data());
	return table;
}

TEST(MappingFunction, UniformTileOf128)
{
	std::unique_ptr<BBitmap> tile = make_bitmap(16, 16, gray(128));
	// Plain: all 256 pixels at or below 128, so 128 turns white.
	EXPECT_EQ(plain_table(tile.get(), 0, 0, 16)[128], 255);
	EXPECT_EQ(plain_table(tile.get(), 0, 0, 16)[127], 0);

	// Clip 5: cut level 4 with excess 252, every level 1 but 5 at 128, total 260; the
	// single-precision scale 255/260 keeps the top at 254.
	Table table = clipped_table(tile.get(), 0, 0, 16, 5);
	EXPECT_EQ(table[0], 0);      // floor(1 * 255/260)
	EXPECT_EQ(table[127], 125);  // floor(128 * 255/260)
	EXPECT_EQ(table[128], 130);  // floor(133 * 255/260)
	EXPECT_EQ(table[255], 254);
}

// A tile's table level by level from the definition (clip 0: the plain table), as the
// vector steps of the library must reproduce it.
Table defined_table(BBitmap* bitmap, int32 left, int32 top, int32 size, int32 clip)
{
	int32 right = std::min(left + size, test::width_of(*bitmap)) - 1;
	int32 bottom = std::min(top + size, test::height_of(*bitmap)) - 1;
	int64 h[256] = {};
	for (int32 y = top; y <= bottom; y++) {
		for (int32 x = left; x <= right; x++)
			h[test::word_at(*bitmap, x, y) & 0xFF]++;
	}
	if (clip > 0) {
		int64 lo = 0, hi = clip, excess = 0;
		while (hi - lo > 1) {
			int64 mid = (hi + lo) / 2;
			excess = 0;
			for (int64 count : h) {
				if (count > mid)
					excess += count - mid;
			}
			if (excess > (clip - mid) * 256)
				hi = mid;
			else
				lo = mid;
		}
		int64 threshold = lo + excess / 256;
		for (int64& count : h)
			count = count >= threshold ? clip : count + (clip - threshold);
	}
	for (int32 i = 1; i < 256; i++)
		h[i] += h[i - 1];
	float f = (float)(255.0 / (double)h[255]);
	Table table;
	for (int32 i = 0; i < 256; i++)
		table[i] = (uint8)std::floor((double)h[i] * f);
	return table;
}

// Tiles of several sizes and clip limits, on a noisy and on a uniform image. A tile with far
// more pixels than 256 × clip takes the threshold above the limit, and levels (and counts)
// below 0; its table must still follow the definition.
TEST(MappingFunction, TablesFollowTheDefinitionLevelByLevel)
{
	std::mt19937 random(11);
	std::unique_ptr<BBitmap> noisy = make_bitmap(64, 64, [&random](int32, int32) {
		return gray((uint32)random() % 256 / (1 + (uint32)random() % 8));
	});
	std::unique_ptr<BBitmap> uniform = make_bitmap(64, 64, gray(128));
	struct Case {
		int32 size, clip;
	};
	// Clip 1 needs no bisection; the largest clips sum beyond 32 bits a lane.
	const Case cases[] = {{16, 5}, {16, 0}, {32, 2}, {64, 2}, {64, 3}, {8, 40}, {3, 2}, {64, 0},
		{16, 1}, {16, (1 << 23) - 1}, {16, 1 << 23}, {16, INT32_MAX}};
	for (bool held : {false, true}) {
		test::BelowAvx512 narrower(held);
		for (BBitmap* image : {noisy.get(), uniform.get()}) {
			for (const Case& c : cases) {
				SCOPED_TRACE(testing::Message()
					<< "tile " << c.size << " clip " << c.clip << (held ? " below AVX-512" : ""));
				Table expected = defined_table(image, 0, 0, c.size, c.clip);
				EXPECT_EQ(c.clip > 0 ? clipped_table(image, 0, 0, c.size, c.clip)
									 : plain_table(image, 0, 0, c.size),
					expected);
			}
		}
	}
}

TEST(MappingFunction, FlatHistogramMapsEveryLevelToItself)
{
	std::unique_ptr<BBitmap> tile =
		make_bitmap(16, 16, [](int32 x, int32 y) { return gray(y * 16 + x); });
	EXPECT_EQ(plain_table(tile.get(), 0, 0, 16), ramp());
	// Clip 5: every level becomes 2, total 512, scale 255/512.
	EXPECT_EQ(clipped_table(tile.get(), 0, 0, 16, 5), ramp());
}

TEST(MappingFunction, ClipLimitsBelowTwoGiveThePlainRamp)
{
	// No bisection step runs: the excess counts as 0 and every level becomes the limit.
	std::unique_ptr<BBitmap> tile =
		make_bitmap(16, 16, [](int32 x, int32) { return gray(x < 8 ? 3 : 250); });
	for (int32 clip : {1, 0, -7})
		EXPECT_EQ(clipped_table(tile.get(), 0, 0, 16, clip), ramp()) << clip;
}

TEST(MappingFunction, TilesAreCutAtTheImageAndEmptyTilesLeaveTheTable)
{
	// A 10 x 6 image: the tile at (8, 4) of size 16 holds only 2 x 2 pixels, all of level 9.
	std::unique_ptr<BBitmap> image =
		make_bitmap(10, 6, [](int32 x, int32 y) { return gray(x >= 8 && y >= 4 ? 9 : 200); });
	Table table = plain_table(image.get(), 8, 4, 16);
	EXPECT_EQ(table[8], 0);
	EXPECT_EQ(table[9], 255);
	Table untouched;
	untouched.fill(0xAA);
	EXPECT_EQ(plain_table(image.get(), 10, 0, 16), untouched);
	EXPECT_EQ(clipped_table(image.get(), 0, 6, 16, 5), untouched);
	EXPECT_EQ(plain_table(image.get(), -16, 0, 16), untouched);
	EXPECT_EQ(plain_table(image.get(), 0, 0, 0), untouched);
}

// The equalization in a second form: tables of every tile from the untouched image, and for
// each pixel the two tile columns and rows whose centres surround it, clamped at the borders.
std::vector<uint32> reference_equalization(BBitmap* bitmap, int32 size, int32 clip)
{
	int32 width = test::width_of(*bitmap);
	int32 height = test::height_of(*bitmap);
	int32 columns = (width - 1) / size + 1;
	int32 rows = (height - 1) / size + 1;
	std::vector<Table> tables(columns * rows);
	for (int32 r = 0; r < rows; r++) {
		for (int32 c = 0; c < columns; c++) {
			tables[r * columns + c] = clip > 0
				? clipped_table(bitmap, c * size, r * size, size, clip)
				: plain_table(bitmap, c * size, r * size, size);
		}
	}
	int32 half = size / 2;
	// Centres passed at position p: the tile before is that count - 1, the one after it that
	// count, both clamped to the tiles that exist.
	auto centres_passed = [&](int32 p) { return p >= half ? (p - half) / size + 1 : 0; };
	auto weight = [&](int32 p) {
		int32 offset = p % size;
		int32 d = offset < half ? half + offset : offset - half;
		return (float)d / size;
	};
	std::vector<uint32> result = words_of(*bitmap);
	for (int32 y = 0; y < height; y++) {
		int32 m = centres_passed(y);
		int32 upper = std::clamp(m - 1, 0, rows - 1);
		int32 lower = std::clamp(m, 0, rows - 1);
		float v = weight(y);
		for (int32 x = 0; x < width; x++) {
			int32 n = centres_passed(x);
			int32 before = std::clamp(n - 1, 0, columns - 1);
			int32 after = std::clamp(n, 0, columns - 1);
			float u = weight(x);
			uint32& word = result[y * width + x];
			uint32 g = word & 0xFF;
			auto at = [&](int32 r, int32 c) { return (double)tables[r * columns + c][g]; };
			double value = (double)(1.0f - u)
					* ((double)(1.0f - v) * at(upper, before) + (double)v * at(lower, before))
				+ (double)u
					* ((double)(1.0f - v) * at(upper, after) + (double)v * at(lower, after));
			uint32 out = (uint32)(int32)value & 0xFF;
			word = (word & 0xFF000000) | out << 16 | out << 8 | out;
		}
	}
	return result;
}

// A gray image with gradients and edges, so that neighbouring tiles differ.
uint32 scene(int32 x, int32 y)
{
	uint32 level = (uint32)((x * 7 + y * 3 + (x / 5) * (y / 4) * 11) % 256);
	return argb((uint32)(x + y) % 256, level, level, level);
}

TEST(Equalization, MatchesThePerPixelForm)
{
	struct Case {
		int32 width, height, size, clip;  // clip 0: plain equalization
	};
	const Case cases[] = {
		{37, 29, 16, 5},
		{37, 29, 16, 0},
		{17, 17, 16, 5},  // last tiles narrower than half a tile
		{24, 40, 16, 5},  // last tiles wider than half
		{5, 40, 16, 5},
		{40, 5, 16, 0},  // narrower / lower than a tile
		{1, 1, 16, 5},
		{9, 7, 1, 3},
		{20, 13, 3, 2},
		{31, 12, 2, 0},
		// Power-of-two tiles, whose blend is taken in integers.
		{200, 150, 16, 5},
		{64, 64, 8, 5},
		{33, 70, 4, 0},
		{100, 30, 32, 7},
		{77, 50, 64, 40},
		// Wide images with small tiles, whose tables do not fit at once: done in chunks of
		// tile rows.
		{2100, 30, 1, 3},
		{2100, 70, 2, 0},
		{2100, 150, 3, 2},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message()
			<< c.width << "x" << c.height << " tile " << c.size << " clip " << c.clip);
		std::unique_ptr<BBitmap> source = make_bitmap(c.width, c.height, scene);
		std::vector<uint32> expected = reference_equalization(source.get(), c.size, c.clip);
		for (bool held : {false, true}) {
			test::BelowAvx512 narrower(held);
			std::unique_ptr<BBitmap> image = make_bitmap(c.width, c.height, scene);
			IPL library;
			EXPECT_EQ(c.clip > 0 ? library.grayscale_clteq(image.get(), c.size, c.clip)
								 : library.grayscale_teq(image.get(), c.size),
				0);
			EXPECT_EQ(words_of(*image), expected) << (held ? "below AVX-512" : "");
		}
	}
}

TEST(Equalization, UniformImagesComeBackAsTheirTileTable)
{
	std::unique_ptr<BBitmap> image = make_bitmap(32, 32, gray(128));
	IPL().grayscale_clteq(image.get(), 16, 5);
	EXPECT_EQ(words_of(*image), std::vector<uint32>(32 * 32, gray(130)));

	std::unique_ptr<BBitmap> plain = make_bitmap(16, 16, gray(77));
	IPL().grayscale_teq(plain.get(), 16);
	EXPECT_EQ(words_of(*plain), std::vector<uint32>(16 * 16, gray(255)));
}

TEST(Equalization, ColourComesBackGrayFromItsBlueByteWithAlphaKept)
{
	// Red and green differ but play no part: the result is the gray image of the blue bytes.
	auto blue = [](int32 x, int32 y) { return (uint32)((x * 13 + y * 5) % 256); };
	std::unique_ptr<BBitmap> colour = make_bitmap(20, 18,
		[&](int32 x, int32 y) { return argb(x * 10, (x * 31) % 256, (y * 17) % 256, blue(x, y)); });
	std::unique_ptr<BBitmap> grays = make_bitmap(20, 18,
		[&](int32 x, int32 y) { return argb(x * 10, blue(x, y), blue(x, y), blue(x, y)); });
	IPL().grayscale_clteq(colour.get(), 16, 5);
	IPL().grayscale_clteq(grays.get(), 16, 5);
	EXPECT_EQ(words_of(*colour), words_of(*grays));
	for (int32 x = 0; x < 20; x++)
		EXPECT_EQ(test::word_at(*colour, x, 3) >> 24, (uint32)x * 10);
}

TEST(Equalization, TileSizesBelowOneAndForeignBitmapsChangeNothing)
{
	std::unique_ptr<BBitmap> image = make_bitmap(12, 9, scene);
	std::vector<uint32> before = words_of(*image);
	IPL library;
	for (int32 size : {0, -1, -16}) {
		EXPECT_EQ(library.grayscale_teq(image.get(), size), 0);
		EXPECT_EQ(library.grayscale_clteq(image.get(), size, 5), 0);
	}
	EXPECT_EQ(words_of(*image), before);
	EXPECT_EQ(library.grayscale_clteq(nullptr, 16, 5), 0);
	BBitmap indexed(BRect(0, 0, 9, 9), B_CMAP8);
	EXPECT_EQ(library.grayscale_clteq(&indexed, 16, 5), 0);
}

}  // namespace

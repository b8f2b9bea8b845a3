// Writing each kind of image in the smallest colour type and bit depth, as libpng reads the
// file's header, and reading back the same words; sizes against libpng's own writer; and the
// same file from bands compressed on any number of threads.
#include "TestCommon.h"

#include <ImageFile.h>
#include <PngDeflate.h>
#include <PngEncoding.h>
#include <PngFile.h>

#include <PlatformTesting.h>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

namespace {

// What the header and palette chunks of a PNG file say.
struct StoredLayout {
	// The -1 defaults match nothing a PNG header can hold, so a file that could not be opened
	// fails the layout comparisons instead of passing as type 0, which is gray.
	int colorType = -1;
	int bitDepth = -1;
	int interlace = -1;
	int paletteEntries = 0;
	int transparentEntries = 0;
};

// The header, palette, transparency and rows of a PNG file as stored, without transformations.
struct StoredImage {
	png_uint_32 width = 0;
	png_uint_32 height = 0;
	int colorType = -1;
	int bitDepth = -1;
	int interlace = -1;
	std::vector<png_color> palette;
	// For a palette image these are the alphas of its first entries, and the list may be shorter
	// than the palette: entries past its end are opaque. For gray and true colour it stays empty,
	// and hasKey and key are used instead.
	std::vector<png_byte> alphas;
	bool hasKey = false;
	png_color_16 key = {};
	std::vector<std::vector<png_byte>> rows;
};

// Asks libpng for no transformation, so the rows keep the file's packed bytes and can be handed to
// a writer as they are. A file that cannot be opened is recorded as a test failure and gives the
// default image, with no rows.
StoredImage stored_image(const std::string& path)
{
	StoredImage image;
	FILE* file = std::fopen(path.c_str(), "rb");
	if (file == nullptr) {
		ADD_FAILURE() << "cannot open " << path;
		return image;
	}
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, file);
	png_read_info(png, info);
	image.width = png_get_image_width(png, info);
	image.height = png_get_image_height(png, info);
	image.colorType = png_get_color_type(png, info);
	image.bitDepth = png_get_bit_depth(png, info);
	image.interlace = png_get_interlace_type(png, info);
	png_colorp palette = nullptr;
	int entries = 0;
	// The palette belongs to libpng's info structure and goes away with it, so the entries are
	// copied.
	if (png_get_PLTE(png, info, &palette, &entries) != 0)
		image.palette.assign(palette, palette + entries);
	png_bytep alphas = nullptr;
	int transparent = 0;
	png_color_16p key = nullptr;
	if (png_get_tRNS(png, info, &alphas, &transparent, &key) != 0) {
		// The transparency chunk depends on the colour type: a list of alphas for a palette, a
		// single colour to treat as transparent for gray and true colour.
		if (image.colorType == PNG_COLOR_TYPE_PALETTE) {
			image.alphas.assign(alphas, alphas + transparent);
		} else {
			image.hasKey = true;
			image.key = *key;
		}
	}
	// Row sizes are rounded up to whole bytes: 33 gray pixels at 4 bits are 132 bits and take 17
	// bytes. The rows get their final size before the pointers to them are taken, since resizing
	// one later could move its bytes.
	image.rows.assign(image.height, std::vector<png_byte>(png_get_rowbytes(png, info)));
	std::vector<png_bytep> pointers;
	for (std::vector<png_byte>& row : image.rows)
		pointers.push_back(row.data());
	png_read_image(png, pointers.data());
	png_destroy_read_struct(&png, &info, nullptr);
	std::fclose(file);
	return image;
}

StoredLayout stored_layout(const std::string& path)
{
	StoredImage image = stored_image(path);
	StoredLayout layout;
	layout.colorType = image.colorType;
	layout.bitDepth = image.bitDepth;
	layout.interlace = image.interlace;
	layout.paletteEntries = (int)image.palette.size();
	// A colour key is one entry of the transparency chunk.
	layout.transparentEntries = image.hasKey ? 1 : (int)image.alphas.size();
	return layout;
}

// The alpha comes last here and is opaque unless given, whereas test::argb takes it first.
uint32 gray(uint32 level, uint32 alpha = 255)
{
	return test::argb(alpha, level, level, level);
}

// `count` distinct opaque colours, one a pixel in turn.
std::function<uint32(int32, int32)> colours(int32 count, int32 width)
{
	// Captures by value, since the function outlives this call. The low byte of n goes into one
	// channel and the rest into the next, so counts above 256 stay distinct: n = 256 gives 0, 40,
	// 7 where n = 0 gives 0, 0, 7.
	return [=](int32 x, int32 y) {
		uint32 n = (uint32)((y * width + x) % count);
		return test::argb(255, n & 0xFF, (n >> 8) * 40, 7);
	};
}

// An image by its pixel function, and the layout it must be stored in. Without a palette,
// transparentEntries is 1 for a colour key and 0 for none.
struct Case {
	const char* name;
	int32 width;
	int32 height;
	std::function<uint32(int32, int32)> pixel;
	int colorType;
	int bitDepth;
	int paletteEntries;
	int transparentEntries;
};

// Many cases sit on either side of a limit, such as 16 and 17 colours or 256 and 257. The counts
// follow from the pixel functions: "gray with a few alphas" has 9 levels under the alphas 0, 85,
// 170 and 255, so 36 palette entries, of which the 27 below 255 are transparent. Changing a size
// or a formula changes the expected numbers too.
const Case kCases[] = {
	{"gray ramp", 256, 3, [](int32 x, int32) { return gray(x); }, PNG_COLOR_TYPE_GRAY, 8, 0, 0},
	{"gray in sixteen levels", 33, 2, [](int32 x, int32) { return gray((x % 16) * 17); },
		PNG_COLOR_TYPE_GRAY, 4, 0, 0},
	{"gray in four levels", 7, 5, [](int32 x, int32 y) { return gray(((x + y) % 4) * 85); },
		PNG_COLOR_TYPE_GRAY, 2, 0, 0},
	{"black and white", 13, 3, [](int32 x, int32 y) { return gray((x + y) % 2 * 255); },
		PNG_COLOR_TYPE_GRAY, 1, 0, 0},
	{"one black pixel", 1, 1, [](int32, int32) { return gray(0); }, PNG_COLOR_TYPE_GRAY, 1, 0, 0},
	{"one mid-gray pixel", 1, 1, [](int32, int32) { return gray(100); }, PNG_COLOR_TYPE_GRAY, 8, 0,
		0},
	{"one coloured pixel", 1, 1, [](int32, int32) { return test::argb(255, 200, 10, 30); },
		PNG_COLOR_TYPE_PALETTE, 1, 1, 0},
	{"gray under 300 alphas", 30, 10,
		[](int32 x, int32 y) { return gray(x * 8, (y * 30 + x) % 256); }, PNG_COLOR_TYPE_GRAY_ALPHA,
		8, 0, 0},
	{"gray with a few alphas", 9, 4, [](int32 x, int32 y) { return gray(x * 20, y * 85); },
		PNG_COLOR_TYPE_PALETTE, 8, 36, 27},
	{"two colours", 11, 3, [](int32 x, int32) { return x % 3 ? 0xFF102030 : 0xFFFF0000; },
		PNG_COLOR_TYPE_PALETTE, 1, 2, 0},
	{"four colours", 5, 5, colours(4, 5), PNG_COLOR_TYPE_PALETTE, 2, 4, 0},
	{"five colours", 17, 1, colours(5, 17), PNG_COLOR_TYPE_PALETTE, 4, 5, 0},
	{"sixteen colours", 3, 7, colours(16, 3), PNG_COLOR_TYPE_PALETTE, 4, 16, 0},
	{"seventeen colours", 19, 1, colours(17, 19), PNG_COLOR_TYPE_PALETTE, 8, 17, 0},
	{"256 colours", 64, 4, colours(256, 64), PNG_COLOR_TYPE_PALETTE, 8, 256, 0},
	{"257 colours", 257, 1, colours(257, 257), PNG_COLOR_TYPE_RGB, 8, 0, 0},
	{"257 colours in the last row", 31, 9,
		[](int32 x, int32 y) { return y == 8 && x == 30 ? 0xFF0000FF : colours(256, 31)(x, y); },
		PNG_COLOR_TYPE_RGB, 8, 0, 0},
	{"colour below a gray row", 5, 3,
		[](int32 x, int32 y) { return y < 2 ? gray(x * 50) : test::argb(255, x, 0, 0); },
		PNG_COLOR_TYPE_PALETTE, 4, 9, 0},
	{"transparent colours of several hues", 6, 2,
		[](int32 x, int32 y) { return y == 0 ? test::argb(0, x * 40, 0, 0) : 0xFF00FF00; },
		PNG_COLOR_TYPE_PALETTE, 4, 7, 6},
	{"256 colours, some transparent", 32, 8,
		[](int32 x, int32 y) {
			// The 32 by 8 pixels hold each of the 256 colours once, and clearing the alpha of two
			// columns in 8 rows makes 16 entries transparent.
			return (colours(256, 32)(x, y) & 0xFFFFFFu) | (x < 2 ? 0u : 0xFF000000u);
		},
		PNG_COLOR_TYPE_PALETTE, 8, 256, 16},
	{"opaque photograph-like ramp", 301, 3,
		[](int32 x, int32 y) { return test::argb(255, x % 256, (x * 3 + y) % 256, y * 9); },
		PNG_COLOR_TYPE_RGB, 8, 0, 0},
	{"two gray levels off the one-bit levels", 256, 64,
		[](int32 x, int32 y) { return gray((uint32)(x * 7919 + y * 104729) % 5 ? 100 : 200); },
		PNG_COLOR_TYPE_PALETTE, 1, 2, 0},
	{"gray levels with a transparent key", 48, 8,
		[](int32 x, int32 y) { return (x + y) % 5 == 0 ? gray(0, 0) : gray(17 + (x % 15) * 17); },
		PNG_COLOR_TYPE_GRAY, 4, 0, 1},
	{"all gray levels and a transparent key of an opaque level", 256, 2,
		[](int32 x, int32 y) { return y == 1 && x == 3 ? gray(3, 0) : gray(x); },
		PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, 0},
	{"many colours with a transparent key", 300, 3,
		[](int32 x, int32 y) {
			// The opaque colours all end in 7, so none equals 1, 2, 3 and that colour is free to
			// serve as the key.
			return y == 1 && x % 4 == 0 ? test::argb(0, 1, 2, 3) : colours(300, 300)(x, y);
		},
		PNG_COLOR_TYPE_RGB, 8, 0, 1},
	{"many colours, transparent in two colours", 300, 3,
		[](int32 x, int32 y) {
			// Two different transparent colours, 0, 2, 3 and 1, 2, 3: a single key cannot stand
			// for both, so an alpha channel is needed.
			return y == 1 && x < 2 ? test::argb(0, x, 2, 3) : colours(300, 300)(x, y);
		},
		PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, 0},
	{"many colours, the key colour also opaque", 300, 3,
		[](int32 x, int32 y) {
			// Pixel 0 is transparent and pixel 1 opaque in the same colour; a key would make both
			// transparent.
			return y == 1 && x < 2 ? test::argb(x * 255, 1, 2, 3) : colours(300, 300)(x, y);
		},
		PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, 0},
	{"many colours, a key and one half-transparent pixel", 300, 3,
		[](int32 x, int32 y) {
			// A key can express full transparency but not the alpha of 128 at pixel 0.
			return y == 1 && x < 4 ? test::argb(x == 0 ? 128 : 0, 1, 2, 3)
								   : colours(300, 300)(x, y);
		},
		PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, 0},
	{"colour with alpha", 257, 2,
		[](int32 x, int32 y) { return test::argb(y * 100, x % 256, 255 - x % 256, x / 2); },
		PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, 0},
};

}  // namespace

TEST(PngEncodingTest, EachImageTakesTheSmallestLayoutAndReadsBackExactly)
{
	test::TempFolder folder;
	std::string path = folder.File("layout.png");
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		std::unique_ptr<BBitmap> image = test::make_bitmap(c.width, c.height, c.pixel);
		imageio::write_png(path, *image);
		StoredLayout stored = stored_layout(path);
		EXPECT_EQ(stored.colorType, c.colorType);
		EXPECT_EQ(stored.bitDepth, c.bitDepth);
		EXPECT_EQ(stored.interlace, PNG_INTERLACE_NONE);
		EXPECT_EQ(stored.paletteEntries, c.paletteEntries);
		EXPECT_EQ(stored.transparentEntries, c.transparentEntries);
		// Whole words are compared, so the colour beneath a fully transparent pixel must survive
		// as well.
		EXPECT_EQ(test::words_of(*imageio::read_png(path)), test::words_of(*image));
	}
}

TEST(PngEncodingTest, EverySuiteImageReadsBackExactlyAfterWriting)
{
	test::TempFolder folder;
	std::string path = folder.File("suite.png");
	int32 written = 0;
	for (const std::string& name : test::folder_entries(PNGSUITE_FOLDER)) {
		// The length is tested first, because size() - 4 would wrap around for a shorter name and
		// compare would throw.
		if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0)
			continue;
		SCOPED_TRACE(name);
		std::unique_ptr<BBitmap> image = imageio::read_png(test::pngsuite_path(name));
		imageio::write_png(path, *image);
		EXPECT_EQ(test::words_of(*imageio::read_png(path)), test::words_of(*image));
		written++;
	}
	// Without this a missing or nearly empty suite folder would pass with little or nothing
	// tested.
	EXPECT_GT(written, 50);
}

TEST(PngEncodingTest, DataOfMoreThanOneChunkReadsBackExactly)
{
	// Hashed words barely compress: over a mebibyte, written as several data chunks.
	auto image = test::make_bitmap(700, 500, [](int32 x, int32 y) {
		// The arithmetic wraps at 32 bits on purpose, and the result fills all four bytes, alpha
		// included, which is why the layout expected below has an alpha channel.
		uint32 hash = (uint32)(y * 700 + x) * 0x9E3779B1u;
		hash = (hash ^ (hash >> 15)) * 0x85EBCA77u;
		return hash ^ (hash >> 13);
	});
	test::TempFolder folder;
	std::string path = folder.File("noise.png");
	imageio::write_png(path, *image);
	// The pixels are 700 * 500 * 4 = 1,400,000 bytes, so a file above 1,048,576 shows that the
	// data hardly shrank.
	EXPECT_GT(test::read_file(path).size(), 1u << 20);
	EXPECT_EQ(stored_layout(path).colorType, PNG_COLOR_TYPE_RGB_ALPHA);
	EXPECT_EQ(test::words_of(*imageio::read_png(path)), test::words_of(*image));
}

namespace {

// Writes `image` with libpng's own writer at deflate level `level` and its default filter
// choice; returns the file's size.
size_t libpng_file_size(const StoredImage& image, int level, const std::string& path)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, file);
	png_set_compression_level(png, level);
	png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	// The palette has to be set before its transparency, as libpng checks the alphas against the
	// palette's entries.
	if (!image.palette.empty())
		png_set_PLTE(png, info, image.palette.data(), (int)image.palette.size());
	if (!image.alphas.empty())
		png_set_tRNS(png, info, image.alphas.data(), (int)image.alphas.size(), nullptr);
	if (image.hasKey)
		png_set_tRNS(png, info, nullptr, 1, &image.key);
	png_write_info(png, info);
	for (const std::vector<png_byte>& row : image.rows)
		png_write_row(png, row.data());
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	// Closing flushes what stdio still buffers; measured before this, the file would come out too
	// small.
	std::fclose(file);
	return test::read_file(path).size();
}

// Gives names such as "gray 4 key", the form used in the table of expected layouts. A colour type
// outside the map, such as the -1 of an unopened file, makes at() throw.
std::string layout_name(const StoredImage& image)
{
	static const std::map<int, std::string> names = {{PNG_COLOR_TYPE_GRAY, "gray"},
		{PNG_COLOR_TYPE_GRAY_ALPHA, "gray+alpha"}, {PNG_COLOR_TYPE_RGB, "rgb"},
		{PNG_COLOR_TYPE_RGB_ALPHA, "rgba"}, {PNG_COLOR_TYPE_PALETTE, "palette"}};
	return names.at(image.colorType) + " " + std::to_string(image.bitDepth)
		+ (image.hasKey ? " key" : "");
}

}  // namespace

// Every suite image and sample, written in the layout chosen for it, is no larger than libpng
// makes the same rows at the same deflate level, reads back to the same words, and takes the
// low-depth and colour-key layouts where its pixels fit them.
TEST(PngEncodingTest, SuiteAndSamplesAreNoLargerThanLibpngMakesThem)
{
	struct Expected {
		const char* name;
		const char* layout;
	};
	// Images not listed here still go through the size and read-back checks; just their layout is
	// left open.
	const Expected kExpected[] = {
		{"basn0g01.png", "gray 1"},
		{"basn0g02.png", "gray 2"},
		{"basn0g04.png", "gray 4"},
		{"basn3p01.png", "palette 1"},
		{"basn3p02.png", "palette 2"},
		{"basn3p04.png", "palette 4"},
		{"ftbbn0g04.png", "gray 4 key"},
		{"ftbbn2c16.png", "rgb 8 key"},
		{"ftbrn2c08.png", "rgb 8 key"},
		{"ftbwn0g16.png", "gray 8 key"},
	};
	test::TempFolder folder;
	std::vector<std::string> paths;
	for (const std::string& name : test::folder_entries(PNGSUITE_FOLDER)) {
		if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
			paths.push_back(test::pngsuite_path(name));
	}
	for (const char* sample : {"coffee.png", "astronaut.png"})
		paths.push_back(test::sample_path(sample));
	std::map<std::string, std::string> layouts;
	for (const std::string& path : paths) {
		SCOPED_TRACE(path);
		std::unique_ptr<BBitmap> bitmap = imageio::read_png(path);
		std::string ours = folder.File("ours.png");
		imageio::write_png(ours, *bitmap);
		EXPECT_EQ(test::words_of(*imageio::read_png(ours)), test::words_of(*bitmap));
		StoredImage stored = stored_image(ours);
		// libpng's levels end at 9, libdeflate's at 12.
		int level = std::min(imageio::encode_png_image(*bitmap).compression.level, 9);
		// libpng gets the rows and layout read back from our own file, so the sizes differ by
		// filtering, compression and chunk overhead, not by the choice of colour type or depth.
		size_t theirs = libpng_file_size(stored, level, folder.File("libpng.png"));
		EXPECT_LE(test::read_file(ours).size(), theirs) << layout_name(stored);
		layouts[path.substr(path.rfind('/') + 1)] = layout_name(stored);
	}
	// A listed image that was not found in the folder has no entry, so the lookup yields an empty
	// string and the comparison fails.
	for (const Expected& expected : kExpected)
		EXPECT_EQ(layouts[expected.name], expected.layout) << expected.name;
}

// Rows of several mebibytes are compressed by bands on several threads: the file is the same
// for every thread count, and libpng reads it back to the same words as our reader.
TEST(PngEncodingTest, BandsGiveTheSameFileOnAnyNumberOfThreads)
{
	struct Image {
		const char* name;
		std::function<uint32(int32, int32)> pixel;
	} images[] = {
		{"colour with alpha",
			[](int32 x, int32 y) {
				return test::argb((x * y) & 0xFF, x & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF);
			}},
		{"gray", [](int32 x, int32 y) { return gray((uint32)(x * x + y * 7) % 256); }},
	};
	test::TempFolder folder;
	for (const Image& image : images) {
		SCOPED_TRACE(image.name);
		std::unique_ptr<BBitmap> bitmap = test::make_bitmap(1500, 1400, image.pixel);
		imageio::EncodedPng probe = imageio::encode_png_image(*bitmap);
		// The settings the encoder chose by itself are kept, and the loop changes just the thread
		// count, so a difference in the streams can come from nothing else.
		imageio::PngCompression compression = probe.compression;
		std::vector<uint8> first;
		for (int threads : {1, 2, 3, 8}) {
			SCOPED_TRACE(threads);
			compression.threads = threads;
			imageio::EncodedPng encoded = imageio::encode_png_image(*bitmap, &compression);
			if (first.empty())
				first = encoded.compressed;
			EXPECT_TRUE(encoded.compressed == first);
		}
		EXPECT_TRUE(probe.compressed == first);
		// The file, written as it is compressed, is the same on one processor and on eight.
		std::string path = folder.File("bands.png");
		platform_set_cpu_count(1);
		imageio::write_png(folder.File("one.png"), *bitmap);
		platform_set_cpu_count(8);
		imageio::write_png(path, *bitmap);
		platform_set_cpu_count(0);
		EXPECT_EQ(test::read_file(path), test::read_file(folder.File("one.png")));
		EXPECT_EQ(test::words_of(*imageio::read_png(path)), test::words_of(*bitmap));
		// libpng's own reading of the joined stream, checksum included.
		StoredImage stored = stored_image(path);
		EXPECT_EQ(stored.rows.size(), 1400u);
	}
}

// A thread that cannot start leaves its bands to the calling thread: the same stream, and one
// that zlib inflates to the bands' data.
TEST(PngEncodingTest, BandsOfThreadsThatCannotStartAreCompressedByTheCaller)
{
	const size_t kBands = 40;
	const size_t kBandBytes = 100000;
	// The bytes depend on the band's index alone, so bands may be made in any order and on any
	// thread. Neighbouring bands differ: at i = 16, band 0 holds 3 and band 1 holds 4 ^ 1 = 5.
	auto makeBand = [&](size_t band, std::vector<uint8>* data) {
		data->resize(kBandBytes);
		for (size_t i = 0; i < kBandBytes; i++)
			(*data)[i] = (uint8)(((i * (band + 3)) >> 4) ^ band);
	};
	std::vector<uint8> alone = imageio::deflate_bands(kBands, 1, 1, makeBand);
	// The splitter's standing threads are ended, so that the pass starts them again.
	platform_end_band_threads();
	platform_fail_thread_start(3);
	std::vector<uint8> failing = imageio::deflate_bands(kBands, 1, 8, makeBand);
	// Set back before the checks, since an ASSERT that fails below leaves the test at once and
	// would skip it.
	platform_fail_thread_start(0);
	EXPECT_TRUE(failing == alone);

	// One byte of room beyond the 4,000,000 expected, so a stream that is a byte too long still
	// inflates and is caught by the size comparison.
	std::vector<uint8> inflated(kBands * kBandBytes + 1);
	uLongf size = inflated.size();
	ASSERT_EQ(uncompress(inflated.data(), &size, alone.data(), alone.size()), Z_OK);
	ASSERT_EQ(size, kBands * kBandBytes);
	for (size_t band = 0; band < kBands; band++) {
		std::vector<uint8> data;
		makeBand(band, &data);
		EXPECT_TRUE(std::equal(data.begin(), data.end(), inflated.begin() + band * kBandBytes))
			<< "band " << band;
	}
}

// The stream goes out in order as the bands are done: a band is made only a few bands per
// thread ahead of the last one written, and a write that fails stops the pass, the bands
// that wait included, with the write's own error.
TEST(PngEncodingTest, BandsAreWrittenInOrderAsTheyAreDone)
{
	const size_t kBands = 60;
	const int kThreads = 4;
	const size_t kBandBytes = 50000;
	// Counts the writer's calls, the header's included. Both counters are atomic because bands are
	// made on several threads.
	std::atomic<size_t> written{0};
	std::atomic<size_t> farthestAhead{0};
	auto makeBand = [&](size_t band, std::vector<uint8>* data) {
		// Once the header and all earlier bands are out, written is already band + 1; without the
		// minimum the unsigned difference would wrap to a huge value. Band 10 made after 4 calls
		// counts as 6 ahead.
		size_t ahead = band - std::min(band, written.load());
		size_t farthest = farthestAhead.load();
		// Keeps the maximum without a lock: a failed exchange reloads farthest, and the loop ends
		// when this value is stored or another thread has stored one at least as large.
		while (ahead > farthest && !farthestAhead.compare_exchange_weak(farthest, ahead)) {}
		data->assign(kBandBytes, (uint8)(band * 7));
	};
	std::vector<uint8> streamed;
	// The header, each band, then the checksum: one call each.
	imageio::deflate_bands(kBands, 1, kThreads, makeBand, [&](const uint8* data, size_t size) {
		// The vector has no lock, so this relies on the writer's calls never overlapping.
		streamed.insert(streamed.end(), data, data + size);
		written++;
	});
	// By now written is 62, above any band's index, so making the bands again here adds nothing to
	// farthestAhead.
	EXPECT_TRUE(streamed == imageio::deflate_bands(kBands, 1, 1, makeBand));
	EXPECT_LE(farthestAhead.load(), 4u * kThreads);

	// A type of the test's own, so catching it proves that the writer's exception comes through
	// unchanged.
	struct DiskFull {};
	size_t calls = 0;
	auto failing = [&](const uint8*, size_t) {
		// The fifth call is band 3, after the header and bands 0 to 2. The count must still be 5
		// afterwards: nothing is written once a write has failed.
		if (++calls == 5)
			throw DiskFull{};
	};
	EXPECT_THROW(imageio::deflate_bands(kBands, 1, kThreads, makeBand, failing), DiskFull);
	EXPECT_EQ(calls, 5u);

	FILE* full = std::fopen("/dev/full", "wb");
	// The device, whose writes fail for lack of space, does not exist on all systems; the checks
	// above have run by then.
	if (full == nullptr)
		GTEST_SKIP() << "no /dev/full";
	std::unique_ptr<BBitmap> bitmap = test::make_bitmap(1500, 1400,
		[](int32 x, int32 y) { return gray((uint32)(x * x + y * 7) % 256); });
	platform_set_cpu_count(kThreads);
	try {
		imageio::write_image_stream(full, imageio::ImageFormat::kPng, *bitmap,
			imageio::EncodeOptions(), "the full disk");
		ADD_FAILURE() << "written to a full disk";
	} catch (const imageio::ImageError& error) {
		EXPECT_NE(std::string(error.what()).find("cannot write the full disk: "), std::string::npos)
			<< error.what();
	}
	platform_set_cpu_count(0);
	std::fclose(full);
}

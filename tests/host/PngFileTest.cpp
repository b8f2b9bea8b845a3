// Reading every PNG type into 32-bit pixels, writing and reading back, and refusing damaged
// files before anything is allocated.
#include "TestCommon.h"

#include <PngFile.h>

#include <gtest/gtest.h>
#include <zlib.h>
#include <png.h>

#include <cstring>
#include <set>

namespace {

// Checks the PNG reader against a folder of sample images whose names tell what they hold, then
// against a freshly written file and a header edited in memory. Small helpers list the folder,
// split pixel words into bytes, read raw samples through libpng as an independent reference, and
// derive from a name whether gray or transparency is expected. A new sample must therefore follow
// the naming these helpers search for. An empty folder is reported as a failure but still
// returned, so callers simply loop over nothing.
std::vector<std::string> pngsuite_files()
{
	std::vector<std::string> files;
	for (const std::string& entry : test::folder_entries(PNGSUITE_FOLDER)) {
		if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".png") == 0)
			files.push_back(entry);
	}
	if (files.empty())
		ADD_FAILURE() << "no PNG files in " << PNGSUITE_FOLDER;
	return files;
}

// Index 0 is the lowest byte and index 3 the highest, which the tests take as alpha:
// byte_of(0x80112233, 3) gives 0x80.
uint8 byte_of(uint32 word, int32 index)
{
	return (word >> (8 * index)) & 0xFF;
}

// The gray samples of a 16-bit gray file as stored, read with libpng and no transformation.
std::vector<uint16> raw_gray16(const std::string& path)
{
	std::vector<uint16> samples;
	FILE* file = std::fopen(path.c_str(), "rb");
	if (file == nullptr) {
		ADD_FAILURE() << "cannot open " << path;
		return samples;
	}
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, file);
	png_read_info(png, info);
	// PNG stores 16-bit samples high byte first; unswapped, a stored 0x1234 would read as 0x3412
	// on a little-endian host.
	png_set_swap(png);  // host byte order
	png_uint_32 width = png_get_image_width(png, info);
	png_uint_32 height = png_get_image_height(png, info);
	// One uint16 per pixel and one pass over the rows fit only a gray file without alpha or
	// interlacing. The cast widens the product before it can overflow 32 bits.
	samples.resize((size_t)width * height);
	for (png_uint_32 y = 0; y < height; y++)
		png_read_row(png, reinterpret_cast<png_bytep>(&samples[(size_t)y * width]), nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	std::fclose(file);
	return samples;
}

bool file_is_gray(const std::string& name)
{
	return name.find("n0g") != std::string::npos || name.find("n4a") != std::string::npos;
}

// Independent of file_is_gray: a name such as tbbn0g04 counts as both gray and transparent.
bool file_has_transparency(const std::string& name)
{
	return name.find("n4a") != std::string::npos || name.find("n6a") != std::string::npos
		|| name.find("tbb") != std::string::npos || name.find("tbg") != std::string::npos
		|| name.find("tbw") != std::string::npos || name.find("tbr") != std::string::npos
		|| name.find("tby") != std::string::npos || name.find("tp1") != std::string::npos;
}

}  // namespace

TEST(PngFileTest, EverySuiteImageReadsWithItsChannelRules)
{
	std::vector<std::string> files = pngsuite_files();
	ASSERT_GT(files.size(), 50u);
	for (const std::string& name : files) {
		SCOPED_TRACE(name);
		std::unique_ptr<BBitmap> image = imageio::read_png(test::pngsuite_path(name));
		ASSERT_NE(image, nullptr);
		EXPECT_EQ(image->ColorSpace(), B_RGB32);
		EXPECT_EQ(test::width_of(*image), 32);
		EXPECT_EQ(test::height_of(*image), 32);
		// Distinct alpha values of the image: a transparent one needs at least two, an opaque one
		// exactly 255.
		std::set<uint8> alphas;
		for (uint32 word : test::words_of(*image)) {
			alphas.insert(byte_of(word, 3));
			if (file_is_gray(name)) {
				EXPECT_EQ(byte_of(word, 0), byte_of(word, 1));
				EXPECT_EQ(byte_of(word, 1), byte_of(word, 2));
			}
		}
		if (file_has_transparency(name))
			EXPECT_GT(alphas.size(), 1u);
		else
			EXPECT_EQ(alphas, std::set<uint8>{255});
	}
}

TEST(PngFileTest, InterlacedImagesEqualTheirPlainTwins)
{
	int32 pairs = 0;
	for (const std::string& name : pngsuite_files()) {
		std::string plain;
		// The longer prefix goes first because it also starts with 'i'; otherwise substr(1) would
		// give "nterlaced-i...", find no twin and skip the file silently. Both
		// interlaced-ibasn0g01.png and ibasn0g01.png lead to basn0g01.png.
		if (name.rfind("interlaced-i", 0) == 0)
			plain = name.substr(std::strlen("interlaced-i"));
		else if (name[0] == 'i')
			plain = name.substr(1);
		else
			continue;
		if (!test::file_exists(test::pngsuite_path(plain)))
			continue;
		SCOPED_TRACE(name);
		EXPECT_EQ(test::words_of(*imageio::read_png(test::pngsuite_path(name))),
			test::words_of(*imageio::read_png(test::pngsuite_path(plain))));
		pairs++;
	}
	// Files without a twin are skipped, so this count keeps the test from passing with hardly
	// anything compared.
	EXPECT_GT(pairs, 20);
}

TEST(PngFileTest, LowDepthGrayIsScaledToTheFullRange)
{
	struct Case {
		const char* name;
		// The distance between neighbouring gray levels, 255 / (2^depth - 1): 255 / 3 = 85 for two
		// bits, 255 / 15 = 17 for four.
		int32 step;
	} cases[] = {{"basn0g01.png", 255}, {"basn0g02.png", 85}, {"basn0g04.png", 17}};
	for (const Case& c : cases) {
		std::set<uint8> levels;
		for (uint32 word : test::words_of(*imageio::read_png(test::pngsuite_path(c.name))))
			levels.insert(byte_of(word, 0));
		EXPECT_EQ(*levels.begin(), 0) << c.name;
		// The brightest level may fall one step short of white, so four bits need at least 238.
		// Unscaled samples fail the multiple check below: 15 % 17 is not 0.
		EXPECT_GE(*levels.rbegin(), 255 - c.step) << c.name;
		for (uint8 level : levels)
			EXPECT_EQ(level % c.step, 0) << c.name << " level " << (int)level;
	}
}

TEST(PngFileTest, SixteenBitSamplesAreScaledWithRounding)
{
	std::string path = test::pngsuite_path("basn0g16.png");
	std::vector<uint16> raw = raw_gray16(path);
	std::vector<uint32> words = test::words_of(*imageio::read_png(path));
	ASSERT_EQ(raw.size(), words.size());
	int32 roundedUp = 0;
	for (size_t i = 0; i < raw.size(); i++) {
		uint32 expected = (raw[i] * 255u + 32767u) / 65535u;
		ASSERT_EQ(byte_of(words[i], 0), expected) << "sample " << raw[i];
		// Counts samples where rounding and dropping the low byte differ, in either direction: 255
		// gives 1 against 0, 65280 gives 254 against 255.
		roundedUp += expected != (uint32)(raw[i] >> 8);
	}
	EXPECT_GT(roundedUp, 0);  // stripping the low byte would give other values
}

TEST(PngFileTest, WrittenImageReadsBackExactly)
{
	test::TempFolder folder;
	auto image = test::make_bitmap(7, 3, [](int32 x, int32 y) {
		return test::argb(x * 36, y * 80, 255 - x * 30, (x * 7 + y * 13) & 0xFF);
	});
	std::string path = folder.File("round.png");
	imageio::write_png(path, *image);
	EXPECT_EQ(test::words_of(*imageio::read_png(path)), test::words_of(*image));
	// Nothing but the image may remain, so a temporary file left behind by the writer fails here.
	EXPECT_EQ(test::folder_entries(folder.Path()), std::vector<std::string>{"round.png"});
}

TEST(PngFileTest, OversizedHeaderIsRefusedBeforeAllocation)
{
	std::string valid = test::read_file(test::pngsuite_path("basn2c08.png"));
	for (uint32 side : {100000u, 32768u}) {
		std::string data = valid;
		// IHDR's width and height follow the signature, the chunk length and its type.
		for (int32 i = 0; i < 4; i++) {
			data[16 + i] = (char)(side >> (24 - 8 * i));
			data[20 + i] = (char)(side >> (24 - 8 * i));
		}
		// The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, and is
		// stored right after them at 29. Without a matching one the file could be refused as
		// corrupt instead of too large.
		uint32 crc = crc32(0, reinterpret_cast<const Bytef*>(data.data() + 12), 17);
		for (int32 i = 0; i < 4; i++)
			data[29 + i] = (char)(crc >> (24 - 8 * i));
		try {
			imageio::decode_png(reinterpret_cast<const uint8*>(data.data()), data.size(), "big");
			ADD_FAILURE() << side << " was accepted";
		} catch (const imageio::ImageError& error) {
			EXPECT_NE(std::string(error.what()).find("beyond the limit"), std::string::npos)
				<< error.what();
		}
	}
}

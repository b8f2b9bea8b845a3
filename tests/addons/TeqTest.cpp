// The Teq add-on through the host's loader and through `addon-host run` on PNG files.
#include <ImageProcessingLibrary.h>
#include <PngFile.h>

#include "TestCommon.h"

#include <gtest/gtest.h>

namespace {

using test::argb;
using test::make_bitmap;
using test::words_of;

uint32 gray(uint32 level)
{
	return argb(255, level, level, level);
}

// A colour layer with edges and gradients in every channel.
uint32 colour_scene(int32 x, int32 y)
{
	// Alpha runs from 200 to 249, so it stays within its byte while differing between neighbouring
	// columns; at (7, 5) the word is argb(207, 63, 32, 21).
	return argb(200 + (x % 50), (x * 9) % 256, (y * 5 + x) % 256, (x * y / 3 + 2 * y) % 256);
}

// Takes the expected words from a direct library call on a copy, so `layer` keeps its pixels for
// the add-on's own run. Tests built on this check that the add-on agrees with the library, not
// what the library computes.
std::vector<uint32> equalized_by_library(const BBitmap& layer)
{
	BBitmap copy(&layer);
	ImageProcessingLibrary().grayscale_clteq(&copy, 16, 5);
	return words_of(copy);
}

TEST(Teq, UniformGray128ComesBackAs130)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Teq");
	std::unique_ptr<BBitmap> layer = make_bitmap(32, 32, gray(128));
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	EXPECT_EQ(manipulator->ManipulateBitmap(layer.get(), nullptr, nullptr), layer.get());
	// The level is written out here, so this test notices a change in the library's own result,
	// which a comparison with equalized_by_library cannot.
	EXPECT_EQ(words_of(*layer), std::vector<uint32>(32 * 32, gray(130)));
}

TEST(Teq, ColourLayerComesBackGrayAndTheSelectionIsIgnored)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Teq");
	std::unique_ptr<BBitmap> original = make_bitmap(45, 38, colour_scene);
	std::vector<uint32> expected = equalized_by_library(*original);
	for (uint32 word : expected) {
		uint32 level = word & 0xFF;
		// The expected words must be gray themselves; only then does the equality below prove that
		// the add-on's result is gray.
		ASSERT_EQ(word & 0x00FFFFFF, level << 16 | level << 8 | level);
	}

	std::unique_ptr<Selection> left =
		test::make_selection(45, 38, [](int32 x, int32) { return x < 20; });
	std::unique_ptr<Selection> empty =
		test::make_selection(45, 38, [](int32, int32) { return false; });
	// The cast gives the list one element type; a bare nullptr has a type of its own and the loop
	// would not compile.
	for (Selection* selection : {(Selection*)nullptr, left.get(), empty.get()}) {
		// A fresh copy for each round, since the pass writes its result into the layer it is
		// given.
		BBitmap layer(original.get());
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&layer);
		manipulator->ManipulateBitmap(&layer, selection, nullptr);
		EXPECT_EQ(words_of(layer), expected);
	}
	// The alpha bytes stay.
	BBitmap layer(original.get());
	addOn->Instantiate(&layer)->ManipulateBitmap(&layer, nullptr, nullptr);
	EXPECT_EQ(test::word_at(layer, 7, 5) >> 24, test::word_at(*original, 7, 5) >> 24);
}

TEST(Teq, RunsOnPngFilesFromTheCommandLine)
{
	test::TempFolder folder;
	std::string flat = folder.File("flat.png");
	imageio::write_png(flat, *make_bitmap(32, 32, gray(128)));
	std::string out = folder.File("flat-out.png");
	// The name is in lower case here and capitalised in the photograph's first run, so both
	// spellings must find the add-on.
	test::ProcessResult result = test::run_addon_host({"run", "teq", flat, out});
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(words_of(*imageio::read_png(out)), std::vector<uint32>(32 * 32, gray(130)));

	// A photograph, with and without a mask: the library's equalization of the whole image,
	// which the host keeps only in the mask's columns.
	std::string photo = test::sample_path("coffee.png");
	std::unique_ptr<BBitmap> input = imageio::read_png(photo);
	std::vector<uint32> expected = equalized_by_library(*input);
	int32 width = test::width_of(*input);
	int32 height = test::height_of(*input);
	std::string mask = folder.File("mask.png");
	imageio::write_png(mask, *make_bitmap(width, height, [](int32 x, int32) {
		return x % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u;
	}));
	std::string plain = folder.File("photo-out.png");
	std::string masked = folder.File("photo-masked.png");
	ASSERT_EQ(test::run_addon_host({"run", "Teq", photo, plain}).status, 0);
	ASSERT_EQ(test::run_addon_host({"run", "teq", photo, masked, "--selection", mask}).status, 0);
	EXPECT_EQ(words_of(*imageio::read_png(plain)), expected);
	std::vector<uint32> original = words_of(*input);
	std::vector<uint32> inMask = expected;
	for (size_t i = 0; i < inMask.size(); i++) {
		// The remainder by width is the column; the parity of i alone would swap the kept columns
		// on every other row of an image of odd width.
		if ((i % width) % 2 != 0)
			inMask[i] = original[i];
	}
	EXPECT_EQ(words_of(*imageio::read_png(masked)), inMask);
}

}  // namespace

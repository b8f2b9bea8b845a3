// The Grayscale add-on through its factory and through the command line.
#include "TestCommon.h"

#include <GrayValue.h>

#include <Manipulator.h>
#include <PngFile.h>
#include <ProgressWindow.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

// Repeats one level in red, green and blue; alpha defaults to opaque, so the tests name it only
// where its survival matters.
uint32 gray(uint32 v, uint32 alpha = 0xFF)
{
	return test::argb(alpha, v, v, v);
}

struct Converted {
	uint32 before;
	uint32 after;
};

// The levels pin down the rounding: red, green and blue alone give 76, 149 and 29, which add up to
// 254, yet white must give 255, so the channels cannot be truncated one by one before they are
// summed. Gray 5 comes out as 4, while 128 stays.
const Converted kExamples[] = {
	{test::argb(255, 255, 255, 255), gray(255)},
	{test::argb(255, 0, 0, 0), gray(0)},
	{test::argb(255, 255, 0, 0), gray(76)},
	{test::argb(255, 0, 255, 0), gray(149)},
	{test::argb(255, 0, 0, 255), gray(29)},
	{test::argb(255, 100, 150, 200), gray(140)},
	{test::argb(0, 100, 150, 200), gray(140, 0)},  // alpha kept
	{test::argb(0x80, 255, 0, 0), gray(76, 0x80)},
	{gray(5, 0x11), gray(4, 0x11)},
	{gray(128), gray(128)},
};

// Converts a fresh layer in place and returns its words; the call must hand back the very bitmap
// it was given. The height is the word count divided by `width`, so the count must be a multiple
// of `width`. The manipulator is declared after the add-on and is therefore destroyed before it.
std::vector<uint32> run_on_words(const std::vector<uint32>& words, int32 width,
	Selection* selection, BStatusBar* statusBar)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Grayscale");
	auto bitmap = test::make_bitmap(width, (int32)words.size() / width, words);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(bitmap.get());
	EXPECT_EQ(manipulator->ManipulateBitmap(bitmap.get(), selection, statusBar), bitmap.get());
	return test::words_of(*bitmap);
}

}  // namespace

// All examples travel as one row of pixels through a PNG file and back, so the kept alpha values,
// 0 included, must survive both file steps as well as the conversion.
TEST(GrayscaleTest, KnownValuesThroughTheCommandLine)
{
	test::TempFolder folder;
	std::vector<uint32> before;
	for (const Converted& c : kExamples)
		before.push_back(c.before);
	std::string input = folder.File("in.png"), output = folder.File("out.png");
	imageio::write_png(input, *test::make_bitmap((int32)before.size(), 1, before));

	test::ProcessResult run = test::run_addon_host({"run", "grayscale", input, output});
	ASSERT_EQ(run.status, 0) << run.err;
	std::vector<uint32> after = test::words_of(*imageio::read_png(output));
	for (size_t i = 0; i < after.size(); i++)
		EXPECT_EQ(after[i], kExamples[i].after) << std::hex << kExamples[i].before;
}

TEST(GrayscaleTest, NinetyTwoGrayLevelsComeOutOneLower)
{
	std::vector<uint32> levels;
	for (uint32 v = 0; v < 256; v++)
		levels.push_back(gray(v));
	std::vector<uint32> after = run_on_words(levels, 16, nullptr, nullptr);
	int32 lower = 0;
	for (uint32 v = 0; v < 256; v++) {
		// Blue alone stands for the level here; the whole word is compared only for 0, 128 and 255
		// below.
		uint32 out = after[v] & 0xFF;
		// Adding 1 to `out` rather than taking 1 from `v` keeps the unsigned arithmetic from
		// wrapping at level 0.
		EXPECT_TRUE(out == v || out + 1 == v) << v;
		lower += out + 1 == v;
	}
	EXPECT_EQ(lower, 92);
	EXPECT_EQ(after[0], gray(0));
	EXPECT_EQ(after[128], gray(128));
	EXPECT_EQ(after[255], gray(255));
}

TEST(GrayscaleTest, TablesAgreeWithThePlainFormForEveryColour)
{
	GrayValueTables tables;
	// Counting the mismatches leaves one expectation to report instead of 16,777,216.
	int32 mismatches = 0;
	for (uint32 rgb = 0; rgb < (1u << 24); rgb++) {
		uint8 r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
		mismatches += tables.Value(r, g, b) != gray_value_plain(r, g, b);
	}
	EXPECT_EQ(mismatches, 0);
}

// The whole-layer pass (eight words at a time where the processor allows) against the plain
// form: every colour once, each with its own alpha, and small layers whose pixel counts leave
// a tail.
TEST(GrayscaleTest, WholeLayerAgreesWithThePlainFormForEveryColour)
{
	auto expected = [](uint32 word) {
		uint32 v = gray_value_plain((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
		return (word & 0xFF000000u) | v << 16 | v << 8 | v;
	};
	auto check = [&](int32 width, int32 height, uint32 multiplier) {
		std::vector<uint32> words;
		// The mask keeps the product out of the alpha byte, which gets the low byte of a second
		// product. That multiplier is odd, so alpha runs through all 256 values in every 256
		// pixels: 0 for pixel 0, 0xB1 for pixel 1.
		for (uint32 i = 0; i < (uint32)(width * height); i++)
			words.push_back(((i * multiplier) & 0xFFFFFF) | (i * 2654435761u) << 24);
		std::vector<uint32> after = run_on_words(words, width, nullptr, nullptr);
		int32 mismatches = 0;
		for (size_t i = 0; i < words.size(); i++)
			mismatches += after[i] != expected(words[i]);
		EXPECT_EQ(mismatches, 0) << width << " x " << height;
	};
	// 4096 x 4096 is 2^24 pixels, so with multiplier 1 the index itself is the colour and each
	// occurs once.
	check(4096, 4096, 1);
	check(1, 1, 0x9E3779B1u);
	// The small layers hold 1, 15 and 51 pixels, leaving 1, 7 and 3 after the steps of eight. The
	// large multiplier spreads their few indices over the colours, where 1 would give only dark
	// blues.
	check(3, 5, 0x9E3779B1u);
	check(17, 3, 0x9E3779B1u);
}

TEST(GrayscaleTest, OnlySelectedPixelsChange)
{
	const int32 width = 5, height = 4;
	std::vector<uint32> words;
	// Red stays at or below 190 while green is 200, so no pixel starts out gray and a pixel
	// wrongly converted or wrongly skipped always shows.
	for (int32 i = 0; i < width * height; i++)
		words.push_back(test::argb(0xFF, 10 * i, 200, 255 - 5 * i));
	auto selected = [](int32 x, int32 y) { return (x + y) % 3 == 0; };
	std::unique_ptr<Selection> selection = test::make_selection(width, height, selected);
	std::vector<uint32> all = run_on_words(words, width, nullptr, nullptr);
	std::vector<uint32> some = run_on_words(words, width, selection.get(), nullptr);
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			size_t i = (size_t)y * width + x;
			EXPECT_EQ(some[i], selected(x, y) ? all[i] : words[i]) << x << "," << y;
		}
	}
	// An empty selection changes every pixel, as no selection does.
	std::unique_ptr<Selection> empty =
		test::make_selection(width, height, [](int32, int32) { return false; });
	EXPECT_TRUE(empty->IsEmpty());
	EXPECT_EQ(run_on_words(words, width, empty.get(), nullptr), all);
}

TEST(GrayscaleTest, SelectionMaskThroughTheCommandLine)
{
	test::TempFolder folder;
	auto image = test::make_bitmap(6, 2, test::argb(0xFF, 255, 0, 0));
	// The left half selects although its alpha is 0; the right half is opaque but does not, its
	// red being 127 instead of 128.
	auto mask = test::make_bitmap(6, 2, [](int32 x, int32) {
		return x < 3 ? test::argb(0, 128, 128, 128) : test::argb(0xFF, 127, 128, 128);
	});
	imageio::write_png(folder.File("in.png"), *image);
	imageio::write_png(folder.File("mask.png"), *mask);
	test::ProcessResult run = test::run_addon_host({"run", "grayscale", folder.File("in.png"),
		folder.File("out.png"), "--selection", folder.File("mask.png")});
	ASSERT_EQ(run.status, 0) << run.err;
	auto out = imageio::read_png(folder.File("out.png"));
	for (int32 x = 0; x < 6; x++)
		EXPECT_EQ(test::word_at(*out, x, 1), x < 3 ? gray(76) : test::argb(0xFF, 255, 0, 0)) << x;
}

// The same 64 words run without and with a bar, their alpha stepping from 0 to 252, so reporting
// progress may alter neither colour nor alpha.
TEST(GrayscaleTest, StatusBarGetsOneHundredAndTheSamePixels)
{
	std::vector<uint32> words;
	for (int32 i = 0; i < 64; i++)
		words.push_back(test::argb(i * 4, 255 - i, i * 3, i));
	std::vector<uint32> withoutBar = run_on_words(words, 8, nullptr, nullptr);
	host::ProgressWindow window("Grayscale", nullptr);
	std::vector<uint32> withBar = run_on_words(words, 8, nullptr, window.StatusBar());
	window.Flush();
	EXPECT_EQ(withBar, withoutBar);
	EXPECT_FLOAT_EQ(window.CurrentValue(), 100.0f);
}

TEST(GrayscaleTest, FactoryAndDefaultSlots)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Grayscale");
	auto bitmap = test::make_bitmap(1, 1, test::argb(0x42, 0, 255, 0));
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(bitmap.get());
	EXPECT_STREQ(manipulator->ReturnName(), "Grayscale");
	// This add-on offers no settings, which is why these tests call the form of ManipulateBitmap
	// that takes none.
	EXPECT_EQ(manipulator->ReturnSettings(), nullptr);
	EXPECT_EQ(manipulator->host_id, -1);
	manipulator->ManipulateBitmap(bitmap.get(), nullptr, nullptr);
	EXPECT_EQ(test::word_at(*bitmap, 0, 0), gray(149, 0x42));  // a 1 x 1 layer is converted
}

// Comparing whole sets fails on an extra export as well as on a missing one, whatever order `nm`
// lists them in.
TEST(GrayscaleTest, ExportsOnlyItsFiveSymbols)
{
	std::string command = "nm -D --defined-only " ADDON_FOLDER "/Grayscale.so";
	FILE* pipe = popen(command.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::set<std::string> symbols;
	char line[512];
	while (std::fgets(line, sizeof(line), pipe) != nullptr) {
		std::string text(line);
		text.erase(text.find_last_not_of("\n") + 1);
		// The symbol name is the text after the last space of an `nm` line; the newline is removed
		// first so that it does not become part of the name.
		symbols.insert(text.substr(text.rfind(' ') + 1));
	}
	// A nonzero status means `nm` itself failed, so the test stops before judging an incomplete
	// list.
	ASSERT_EQ(pclose(pipe), 0);
	EXPECT_EQ(symbols,
		(std::set<std::string>{"add_on_api_version", "add_on_type", "instantiate_add_on",
			"menu_help_string", "name"}));
}

// The histogram-stretch add-on, through the loader and through `addon-host run`.
#include "OneShotRun.h"
#include "TestCommon.h"

#include <Manipulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using test::argb;

// The stretch from its definition: each channel's histogram over the whole layer, its lowest
// and highest level with a count, and each level through the extended-precision formula (a
// channel of one level becomes 0); alpha kept.
std::vector<uint32> reference_stretch(const std::vector<uint32>& words)
{
	std::vector<uint32> result = words;
	for (int32 shift : {0, 8, 16}) {
		int32 histogram[256] = {};
		for (uint32 word : words)
			histogram[(word >> shift) & 0xFF]++;
		int32 lo = 255, hi = 0;
		for (int32 i = 0; i < 256; i++) {
			if (histogram[i] != 0) {
				lo = std::min(lo, i);
				hi = std::max(hi, i);
			}
		}
		for (uint32& word : result) {
			long double h = (word >> shift) & 0xFF;
			uint32 level = hi > lo ? (uint8)(int32)((h - lo) / (long double)(hi - lo) * 255.0L) : 0;
			word = (word & ~(0xFFu << shift)) | level << shift;
		}
	}
	return result;
}

}  // namespace

// Random layers, large enough for the whole-layer pass's pair table and small or odd enough
// for its other paths, against the definition; the channels' ranges vary from one layer to
// the next.
TEST(HistostretcherTest, WholeLayerAgreesWithTheDefinition)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Histostretcher");
	struct Case {
		int32 width, height;
		uint32 lowest, span;  // each channel's levels come from lowest ... lowest + span - 1
	};
	const Case cases[] = {{1, 1, 0, 256}, {3, 5, 20, 100}, {7, 3, 0, 256}, {513, 257, 40, 170},
		{300, 300, 0, 256}, {1024, 64, 200, 1}};
	std::mt19937 random(5);
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
		std::vector<uint32> words((size_t)c.width * c.height);
		for (uint32& word : words) {
			word = (uint32)random() & 0xFF000000u;
			for (int32 shift : {0, 8, 16})
				word |= (c.lowest + (uint32)random() % c.span) << shift;
		}
		auto layer = test::make_bitmap(c.width, c.height, words);
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
		manipulator->ManipulateBitmap(layer.get(), nullptr, nullptr);
		EXPECT_EQ(test::words_of(*layer), reference_stretch(words));
	}
}

// Every span of levels from 0 to 255, each channel with its own span and lowest level and
// every level of its range present, against the definition; 37 columns leave a tail after
// every step of eight.
TEST(HistostretcherTest, EverySpanOfLevelsAgreesWithTheDefinition)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Histostretcher");
	const int32 width = 37, height = 8;
	for (uint32 span = 0; span < 256; span++) {
		SCOPED_TRACE(testing::Message() << "span " << span);
		uint32 spans[3] = {span, 255 - span, (span * 37) % 256};
		std::vector<uint32> words((size_t)width * height);
		for (size_t i = 0; i < words.size(); i++) {
			uint32 word = (uint32)(i * 89) << 24;
			for (int32 c = 0; c < 3; c++) {
				uint32 lowest = (spans[c] * 7 + 3 * c) % (256 - spans[c]);
				word |= (lowest + (uint32)((i * (c + 1)) % (spans[c] + 1))) << (8 * c);
			}
			words[i] = word;
		}
		auto layer = test::make_bitmap(width, height, words);
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
		manipulator->ManipulateBitmap(layer.get(), nullptr, nullptr);
		ASSERT_EQ(test::words_of(*layer), reference_stretch(words));
	}
}

// Each channel on its own: red spans 50 ... 200 (125 lands on 127.5, truncated), green already
// spans 0 ... 255, blue has a single level and becomes 0; alpha stays.
TEST(HistostretcherTest, StretchesEachChannelToTheFullRange)
{
	auto layer = test::make_bitmap(3, 1,
		std::vector<uint32>{argb(10, 50, 0, 7), argb(128, 125, 100, 7), argb(255, 200, 255, 7)});
	std::unique_ptr<BBitmap> result = test::run_on_png("histostretcher", *layer);
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(test::words_of(*result),
		(std::vector<uint32>{argb(10, 0, 0, 0), argb(128, 127, 100, 0), argb(255, 255, 255, 0)}));
}

// A layer of one pixel: every channel has one level.
TEST(HistostretcherTest, SinglePixelBecomesBlack)
{
	auto layer = test::make_bitmap(1, 1, argb(200, 31, 32, 33));
	std::unique_ptr<BBitmap> result = test::run_on_png("histostretcher", *layer);
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(test::word_at(*result, 0, 0), argb(200, 0, 0, 0));
}

// The ranges are the whole layer's: the selected levels 100 and 150 of a layer spanning
// 0 ... 200 go to 127 and 191, not to 0 and 255; unselected pixels keep their value, also
// the one that would map to 255. NULL and empty selections treat every pixel.
TEST(HistostretcherTest, SelectionUsesRangesOfWholeLayer)
{
	const std::vector<uint32> words = {argb(255, 0, 40, 40), argb(255, 100, 40, 40),
		argb(255, 150, 40, 40), argb(255, 200, 40, 40)};
	auto layer = test::make_bitmap(4, 1, words);
	auto mask = test::make_mask(4, 1, [](int32 x, int32) { return x == 1 || x == 2; });
	std::unique_ptr<BBitmap> result = test::run_on_png("histostretcher", *layer, mask.get());
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(test::words_of(*result),
		(std::vector<uint32>{argb(255, 0, 40, 40), argb(255, 127, 0, 0), argb(255, 191, 0, 0),
			argb(255, 200, 40, 40)}));

	const std::vector<uint32> all = {argb(255, 0, 0, 0), argb(255, 127, 0, 0), argb(255, 191, 0, 0),
		argb(255, 255, 0, 0)};
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Histostretcher");
	Selection empty(layer->Bounds());
	for (Selection* selection : {(Selection*)nullptr, &empty}) {
		BBitmap copy(layer.get());
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&copy);
		EXPECT_EQ(manipulator->ManipulateBitmap(&copy, selection, nullptr), &copy);
		EXPECT_EQ(test::words_of(copy), all);
	}
}

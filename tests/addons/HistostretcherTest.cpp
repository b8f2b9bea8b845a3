// The histogram-stretch add-on, through the loader and through `addon-host run`.
#include "OneShotRun.h"
#include "TestCommon.h"

#include <gtest/gtest.h>

namespace {

using test::argb;

}  // namespace

TEST(HistostretcherTest, ExportsAndNames)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Histostretcher");
	ASSERT_NE(addOn, nullptr);
	EXPECT_EQ(addOn->MenuLabel(), "Stretch Histogram");
	EXPECT_EQ(addOn->HelpText(),
		"Improves the contrast of the active layer by stretching its histogram.");
	EXPECT_EQ(addOn->Category(), COLOR_ADD_ON);
	EXPECT_EQ(addOn->InterfaceVersion(), 8);
	auto layer = test::make_bitmap(2, 2);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	EXPECT_STREQ(manipulator->ReturnName(), "Stretch Histogram");
	EXPECT_EQ(manipulator->ReturnSettings(), nullptr);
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

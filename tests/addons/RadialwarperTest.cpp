// The polar-mapping add-on, through the loader and through `addon-host run`.
#include "OneShotRun.h"
#include "TestCommon.h"

#include <OS.h>
#include <StatusBar.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

namespace {

using test::argb;

const uint32 kTransparentWhite = 0x00FFFFFF;

// A distinct word for every pixel of layers up to 65536 columns and 256 rows.
uint32 position_word(int32 x, int32 y)
{
	return argb(255, (uint32)y & 0xFF, ((uint32)x >> 8) & 0xFF, (uint32)x & 0xFF);
}

struct Source {
	int32 x, y;
};

// Expects `result` to hold, at each pixel, the layer's pixel at the given source position or
// transparent white where there is none.
void expect_mapping(const BBitmap& result, int32 width,
	const std::vector<std::optional<Source>>& sources)
{
	ASSERT_EQ(test::words_of(result).size(), sources.size());
	for (size_t k = 0; k < sources.size(); k++) {
		int32 j = (int32)k % width, i = (int32)k / width;
		uint32 expected =
			sources[k] ? position_word(sources[k]->x, sources[k]->y) : kTransparentWhite;
		EXPECT_EQ(test::word_at(result, j, i), expected) << "at column " << j << ", row " << i;
	}
}

std::unique_ptr<BBitmap> mapped(const BBitmap& input, Selection* selection)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Radialwarper");
	auto layer = std::make_unique<BBitmap>(&input);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	EXPECT_EQ(manipulator->ManipulateBitmap(layer.get(), selection, nullptr), layer.get());
	return layer;
}

// The mapping from its definition, pixel by pixel in memory order, with the angle's cosine and
// sine taken afresh for every pixel.
std::vector<uint32> reference_polar_map(const BBitmap& layer)
{
	int32 width = test::width_of(layer), height = test::height_of(layer);
	int32 cx = width / 2, cy = height / 2;
	float radius = (float)std::sqrt(
		(double)((int64)width * width) * 0.25 + (double)((int64)height * height) * 0.25);
	std::vector<uint32> result;
	for (int32 i = 0; i < height; i++) {
		double q = (double)(height - i - 1) / height;
		for (int32 j = 0; j < width; j++) {
			float theta = (float)(2 * M_PI * q);
			double t = radius * ((double)j / width);
			int32 sx = (int32)(t * std::cos((double)theta) + cx);
			int32 sy = (int32)(t * std::sin((double)theta) + cy);
			bool inside = sx >= 0 && sx < width && sy >= 0 && sy < height;
			result.push_back(
				inside ? test::word_at(layer, sx, height - 1 - sy) : kTransparentWhite);
		}
	}
	return result;
}

// A status bar that notes, at each report, the thread it came from and how many leading rows
// of the layer already hold their mapped words.
class WatchingBar : public BStatusBar {
public:
	WatchingBar(const BBitmap& layer, const std::vector<uint32>& mapped)
		: BStatusBar(BRect(0, 0, 100, 20), "bar"),
		  fLayer(layer),
		  fMapped(mapped)
	{
	}

	void Update(float delta, const char* text, const char* trailingText) override
	{
		deltas.push_back(delta);
		threads.insert(find_thread(NULL));
		int32 width = test::width_of(fLayer), rows = 0;
		while (rows < test::height_of(fLayer)
			&& std::equal(fMapped.begin() + (int64)rows * width,
				fMapped.begin() + (int64)(rows + 1) * width,
				static_cast<const uint32*>(fLayer.Bits()) + (int64)rows * width))
			rows++;
		rowsInPlace.push_back(rows);
		BStatusBar::Update(delta, text, trailingText);
	}

	std::vector<float> deltas;
	std::set<thread_id> threads;
	std::vector<int32> rowsInPlace;

private:
	const BBitmap& fLayer;
	const std::vector<uint32>& fMapped;
};

}  // namespace

// Layers larger than the blocks the work is walked in, and of sizes that cut the last block
// short, against the definition; the last is larger than the caches, so its words are stored
// past them, and its rows start at every alignment.
TEST(RadialwarperTest, BlocksOfTheWalkGiveThePerPixelMapping)
{
	struct Size {
		int32 width, height;
	};
	const Size sizes[] = {{130, 70}, {65, 129}, {1, 1}, {200, 3}, {3, 200}, {64, 64}, {2899, 2901}};
	for (const Size& size : sizes) {
		SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
		auto input = test::make_bitmap(size.width, size.height, position_word);
		EXPECT_EQ(test::words_of(*mapped(*input, nullptr)), reference_polar_map(*input));
	}
}

// Source positions worked out apart from the add-on, with the single-precision radius and
// angles. Column 0 is the centre pixel in every row; the last row (angle 0) runs right from
// the centre and turns transparent white where the radius reaches width - width / 2; a source
// coordinate just below 0 truncates to 0 (4 x 4, row 0 and row 1, column 3).
TEST(RadialwarperTest, MapsSmallLayersAroundTheirCentre)
{
	const std::nullopt_t out = std::nullopt;
	struct Case {
		int32 width, height;
		std::vector<std::optional<Source>> sources;
	};
	const Case cases[] = {
		{4, 4,
			{Source{2, 1}, Source{2, 2}, Source{2, 3}, Source{2, 3}, Source{2, 1}, Source{1, 2},
				Source{0, 2}, Source{0, 2}, Source{2, 1}, Source{1, 1}, Source{1, 0}, out,
				Source{2, 1}, Source{2, 1}, Source{3, 1}, out}},
		{5, 3,
			{Source{2, 1}, Source{1, 2}, Source{1, 2}, Source{1, 2}, out, Source{2, 1},
				Source{1, 1}, Source{1, 0}, Source{1, 0}, out, Source{2, 1}, Source{2, 1},
				Source{3, 1}, Source{3, 1}, Source{4, 1}}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
		auto layer = test::make_bitmap(c.width, c.height, position_word);
		std::unique_ptr<BBitmap> result = test::run_on_png("radialwarper", *layer);
		ASSERT_NE(result, nullptr);
		expect_mapping(*result, c.width, c.sources);
	}
}

// Selected pixels take the value mapped from the whole layer, the others keep theirs; NULL and
// empty selections change every pixel.
TEST(RadialwarperTest, SelectionLimitsTheCopyBack)
{
	const int32 width = 24, height = 18;
	auto input = test::make_bitmap(width, height, position_word);
	std::unique_ptr<BBitmap> whole = mapped(*input, nullptr);
	Selection empty(input->Bounds());
	EXPECT_EQ(test::words_of(*mapped(*input, &empty)), test::words_of(*whole));

	auto selected = [](int32 x, int32 y) { return (x / 3 + y / 2) % 2 == 0; };
	auto mask = test::make_mask(width, height, selected);
	std::unique_ptr<BBitmap> result = test::run_on_png("radialwarper", *input, mask.get());
	ASSERT_NE(result, nullptr);
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			const BBitmap& from = selected(x, y) ? *whole : *input;
			EXPECT_EQ(test::word_at(*result, x, y), test::word_at(from, x, y))
				<< "at " << x << ", " << y;
		}
	}
}

// One report of (float)(100 / height × 20) for every started block of 20 rows: 100 when the
// height is a multiple of 20, a little (or, for short layers, a lot) above otherwise. A NULL
// status bar gives the same pixels.
TEST(RadialwarperTest, ProgressPerTwentyRowsAndNullStatusBar)
{
	struct Case {
		int32 height;
		int32 reports;
	};
	const Case cases[] = {{100, 5}, {110, 6}, {20, 1}, {21, 2}, {1, 1}};
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Radialwarper");
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "height " << c.height);
		auto input = test::make_bitmap(30, c.height, position_word);
		BBitmap layer(input.get());
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&layer);
		float step = (float)(100.0 / c.height * 20);
		EXPECT_NEAR(test::progress_sum(*manipulator, &layer, nullptr), c.reports * step, 1e-3);
		EXPECT_EQ(test::words_of(layer), test::words_of(*mapped(*input, nullptr)));
	}
}

// The copy-back runs on several threads, yet the bar sees what a copy on one thread shows:
// one report per block of 20 rows, each from the calling thread, in row order, none before
// the top row of its block is in place. Bands of one block and bands of several.
TEST(RadialwarperTest, ProgressFollowsTheCopyInRowOrderFromTheCallingThread)
{
	struct Case {
		int32 width, height;
	};
	const Case cases[] = {{3300, 250}, {300, 250}, {3300, 15}};
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Radialwarper");
	test::ProcessorCount processors(8);
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
		auto input = test::make_bitmap(c.width, c.height, position_word);
		std::vector<uint32> expected = test::words_of(*mapped(*input, nullptr));
		BBitmap layer(input.get());
		BWindow* window = new BWindow(BRect(0, 0, 100, 20), "progress", B_TITLED_WINDOW, 0);
		auto* bar = new WatchingBar(layer, expected);
		window->AddChild(bar);
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&layer);
		manipulator->ManipulateBitmap(&layer, nullptr, bar);

		int32 blocks = (c.height + 19) / 20;
		EXPECT_EQ(bar->deltas, std::vector<float>(blocks, (float)(100.0 / c.height * 20)));
		EXPECT_EQ(bar->threads, std::set<thread_id>{find_thread(NULL)});
		ASSERT_EQ((int32)bar->rowsInPlace.size(), blocks);
		for (int32 k = 0; k < blocks; k++) {
			EXPECT_GT(bar->rowsInPlace[k], 20 * k) << "report " << k;
			if (k > 0) {
				EXPECT_GE(bar->rowsInPlace[k], bar->rowsInPlace[k - 1]) << "report " << k;
			}
		}
		EXPECT_EQ(test::words_of(layer), expected);
		window->Lock();
		window->Quit();
	}
}

// A layer wider than 46340 columns, whose squared width no longer fits 32 bits: every source
// still lies inside the layer, each row starts at the centre pixel, and the last row (angle 0)
// runs along source row 0 to the right edge.
TEST(RadialwarperTest, WideLayerKeepsItsRadius)
{
	const int32 width = 46341, height = 2;
	auto input = test::make_bitmap(width, height, position_word);
	std::unique_ptr<BBitmap> result = mapped(*input, nullptr);
	for (uint32 word : test::words_of(*result))
		ASSERT_NE(word, kTransparentWhite);
	EXPECT_EQ(test::word_at(*result, 0, 0), position_word(width / 2, 0));
	EXPECT_EQ(test::word_at(*result, 0, 1), position_word(width / 2, 0));
	uint32 last = test::word_at(*result, width - 1, 1);
	EXPECT_TRUE(last == position_word(width - 1, 0) || last == position_word(width - 2, 0));
}

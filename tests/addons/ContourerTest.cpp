// The edge-detection add-on, through the loader and through `addon-host run`.
#include "OneShotRun.h"
#include "TestCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using test::argb;

const uint32 kBlack = argb(255, 0, 0, 0);

// A fixed pattern with every channel and alpha varying, so that each kernel value differs.
uint32 pattern(int32 x, int32 y)
{
	uint32 h = (uint32)x * 2654435761u ^ (uint32)y * 40503u;
	h ^= h >> 13;
	h *= 0x5bd1e995u;
	return h ^ (h >> 15);
}

uint8 channel(uint32 word, int32 shift)
{
	return (uint8)(word >> shift);
}

// The filter from its definition: each channel of the pixel times the number of neighbours,
// minus the neighbours, clamped to 0 ... 255; coordinates beyond the layer repeat its edge (as
// the frame copy does); alpha kept. With a selection only its pixels change, with the
// four-neighbour kernel.
std::vector<uint32> reference_edges(const BBitmap& layer, const Selection* selection)
{
	int32 width = test::width_of(layer), height = test::height_of(layer);
	bool limited = selection != nullptr && !selection->IsEmpty();
	auto at = [&](int32 x, int32 y) {
		return test::word_at(layer, std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
	};
	std::vector<uint32> result = test::words_of(layer);
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			if (limited && !selection->IncludesPixel(x, y))
				continue;
			uint32 word = at(x, y) & 0xFF000000u;
			for (int32 shift : {0, 8, 16}) {
				int32 value = 0;
				for (int32 dy = -1; dy <= 1; dy++) {
					for (int32 dx = -1; dx <= 1; dx++) {
						bool diagonal = dx != 0 && dy != 0;
						if ((dx == 0 && dy == 0) || (limited && diagonal))
							continue;
						value += channel(at(x, y), shift) - channel(at(x + dx, y + dy), shift);
					}
				}
				word |= (uint32)std::clamp(value, 0, 255) << shift;
			}
			result[(size_t)y * width + x] = word;
		}
	}
	return result;
}

std::vector<uint32> filtered(const BBitmap& input, Selection* selection)
{
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Contourer");
	BBitmap layer(&input);
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&layer);
	EXPECT_EQ(manipulator->ManipulateBitmap(&layer, selection, nullptr), &layer);
	return test::words_of(layer);
}

}  // namespace

TEST(ContourerTest, UniformImageBecomesBlackKeepingAlpha)
{
	auto layer = test::make_bitmap(6, 5, argb(0x80, 90, 120, 200));
	std::unique_ptr<BBitmap> result = test::run_on_png("contourer", *layer);
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(test::words_of(*result), std::vector<uint32>(30, argb(0x80, 0, 0, 0)));
}

// Lone pixels on black, one in each channel: in the middle the full kernel, at the top edge and
// in the corner the repeated edge pixels take part; every neighbour comes out 0.
TEST(ContourerTest, LonePixelsAtCentreEdgeAndCorner)
{
	struct Case {
		int32 x, y;
		uint32 input, expected;
	};
	const Case cases[] = {
		{0, 0, argb(255, 10, 0, 0), argb(255, 50, 0, 0)},    // 8 × 10 − 3 × 10 of the frame
		{4, 0, argb(255, 0, 10, 0), argb(255, 0, 70, 0)},    // 8 × 10 − 10 above
		{3, 4, argb(255, 0, 0, 255), argb(255, 0, 0, 255)},  // 8 × 255 clamped
	};
	auto layer = test::make_bitmap(7, 7, kBlack);
	std::vector<uint32> expected(49, kBlack);
	for (const Case& c : cases) {
		static_cast<uint32*>(layer->Bits())[c.y * 7 + c.x] = c.input;
		expected[c.y * 7 + c.x] = c.expected;
	}
	std::unique_ptr<BBitmap> result = test::run_on_png("contourer", *layer);
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(test::words_of(*result), expected);
}

// Inside the selection the four-neighbour kernel (the diagonal pixel (1, 1) does not enter
// (2, 2)); unselected pixels keep their value, inside the bounding rectangle and outside it.
TEST(ContourerTest, SelectionUsesFourNeighbours)
{
	auto gray = [](uint32 v) { return argb(255, v, v, v); };
	auto layer = test::make_bitmap(5, 5, kBlack);
	uint32* bits = static_cast<uint32*>(layer->Bits());
	bits[1 * 5 + 1] = gray(10);
	bits[2 * 5 + 2] = gray(50);
	bits[2 * 5 + 1] = gray(20);  // (1, 2): unselected, inside the rectangle
	bits[4 * 5 + 4] = gray(77);  // unselected, outside
	auto mask =
		test::make_mask(5, 5, [](int32 x, int32 y) { return x == y && (x == 1 || x == 2); });

	std::vector<uint32> expected = test::words_of(*layer);
	expected[1 * 5 + 1] = gray(20);   // 4 × 10 − 20 below
	expected[2 * 5 + 2] = gray(180);  // 4 × 50 − 20 left
	std::unique_ptr<BBitmap> result = test::run_on_png("contourer", *layer, mask.get());
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(test::words_of(*result), expected);
}

// However many workers share the rows, every row is filtered once and the pixels are those of
// the filter's definition. Each worker filters its rows in place from saved original rows, so
// the sizes give bands of one row, fewer rows than workers and heights of 1, 2 and 3; the
// selections' rectangles lie inside the layer, touch all of its edges, or only two of them.
TEST(ContourerTest, ResultDoesNotDependOnProcessorCount)
{
	struct Size {
		int32 width, height;
	};
	// Widths below, at and beyond the four- and eight-pixel steps of the vector code, and odd
	// ones that leave a tail; 17 and 18 rows are a few more than 15 workers.
	const Size sizes[] = {{37, 100}, {16, 3}, {9, 1}, {7, 2}, {64, 31}, {1, 1}, {2, 5}, {5, 4},
		{1001, 9}, {12, 17}, {33, 18}};
	const int32 counts[] = {1, 2, 3, 7, 8, 15};
	for (const Size& size : sizes) {
		int32 w = size.width, h = size.height;
		auto input = test::make_bitmap(w, h, pattern);
		auto disc = test::make_selection(w, h, [&](int32 x, int32 y) {
			int32 dx = x - w / 2, dy = y - h / 2 - 1;
			return 4 * dx * dx + 9 * dy * dy <= w * h;
		});
		// Holes everywhere, the four edges' pixels included.
		auto border = test::make_selection(w, h, [&](int32 x, int32 y) {
			return x == 0 || y == 0 || x == w - 1 || y == h - 1 || (x + 2 * y) % 3 == 0;
		});
		// A block in the bottom right corner.
		auto corner = test::make_selection(w, h,
			[&](int32 x, int32 y) { return 2 * x >= w - 1 && 2 * y >= h - 1 && (x ^ y) % 4 != 1; });
		Selection empty(input->Bounds());
		std::vector<uint32> whole = reference_edges(*input, nullptr);
		Selection* selections[] = {disc.get(), border.get(), corner.get()};
		std::vector<std::vector<uint32>> selected;
		for (const Selection* selection : selections)
			selected.push_back(reference_edges(*input, selection));
		for (int32 count : counts) {
			SCOPED_TRACE(testing::Message() << w << " x " << h << " on " << count << " processors");
			test::ProcessorCount processors(count);
			EXPECT_EQ(filtered(*input, nullptr), whole);
			EXPECT_EQ(filtered(*input, &empty), whole);
			for (size_t i = 0; i < selected.size(); i++) {
				SCOPED_TRACE(testing::Message() << "selection " << i);
				EXPECT_EQ(filtered(*input, selections[i]), selected[i]);
			}
		}
	}
}

// The kernels work on 32-bit words: a layer of another layout is handed back untouched (its
// rows are shorter than the words they would write).
TEST(ContourerTest, LayerOfOtherLayoutIsLeftAlone)
{
	BBitmap layer(BRect(0, 0, 9, 6), B_GRAY8);
	ASSERT_TRUE(layer.IsValid());
	uint8* bytes = static_cast<uint8*>(layer.Bits());
	for (int32 i = 0; i < layer.BitsLength(); i++)
		bytes[i] = (uint8)(i * 37);
	std::vector<uint8> before(bytes, bytes + layer.BitsLength());
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Contourer");
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&layer);
	test::ProcessorCount processors(3);
	EXPECT_EQ(manipulator->ManipulateBitmap(&layer, nullptr, nullptr), &layer);
	EXPECT_EQ(std::vector<uint8>(bytes, bytes + layer.BitsLength()), before);
}

// Without a selection the workers' reports add up to about 100; a NULL status bar gives the
// same pixels.
TEST(ContourerTest, ProgressAddsUpAndNullStatusBarGivesSamePixels)
{
	auto input = test::make_bitmap(40, 200, pattern);
	std::vector<uint32> quiet = filtered(*input, nullptr);
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Contourer");
	for (int32 count : {1, 3}) {
		SCOPED_TRACE(testing::Message() << count << " processors");
		test::ProcessorCount processors(count);
		BBitmap layer(input.get());
		std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&layer);
		float sum = test::progress_sum(*manipulator, &layer, nullptr);
		// A lone worker always finds the bar free. Several take its lock with a zero time-out,
		// and the reports a worker holds back after its last successful one are never shown:
		// how much is lost depends on how the workers meet.
		if (count == 1)
			EXPECT_GE(sum, 95.0f);
		else
			EXPECT_GT(sum, 0.0f);
		EXPECT_LE(sum, 103.0f);
		EXPECT_EQ(test::words_of(layer), quiet);
	}
}

// A worker whose share has a single row, or none, reports nothing (its step would divide by
// zero) and the row is still filtered.
TEST(ContourerTest, WorkerWithoutRowsToCountReportsNothing)
{
	test::ProcessorCount processors(2);
	auto input = test::make_bitmap(8, 1, pattern);
	std::unique_ptr<host::AddOn> addOn = test::load_built_add_on("Contourer");
	BBitmap layer(input.get());
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(&layer);
	float sum = test::progress_sum(*manipulator, &layer, nullptr);
	EXPECT_EQ(sum, 0.0f);
	EXPECT_EQ(test::words_of(layer), reference_edges(*input, nullptr));
}

// Every add-on the loader finds on edge inputs (1 x 1, one row, one column, odd widths,
// transparent pixels, masks), asserting only a clean finish. Under the sanitizer presets this
// finds memory and undefined-behaviour faults.
#include "TestCommon.h"

#include <PngFile.h>

#include <gtest/gtest.h>

namespace {

struct Shape {
	int32 width;
	int32 height;
};

const Shape kShapes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {17, 9}, {33, 2}};

// Colours that vary, with every fourth pixel fully transparent.
uint32 edge_pixel(int32 x, int32 y)
{
	uint32 alpha = (x + y) % 4 == 0 ? 0 : 0xFF;
	return test::argb(alpha, (x * 53 + y * 7) & 0xFF, (x * 11 + y * 71) & 0xFF,
		(x * y * 29 + 3) & 0xFF);
}

uint32 mask_pixel(int32 x, int32 y)
{
	return (x * 3 + y) % 5 < 2 ? 0xFFFFFFFF : 0xFF000000;
}

class CrashSweepTest : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(CrashSweepTest, FinishesCleanlyOnEdgeInputs)
{
	const std::string& addOn = GetParam();
	for (const Shape& shape : kShapes) {
		for (bool masked : {false, true}) {
			SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height)
				+ (masked ? " masked" : ""));
			test::TempFolder folder;
			imageio::write_png(folder.File("in.png"),
				*test::make_bitmap(shape.width, shape.height, edge_pixel));
			std::vector<std::string> arguments = {"run", addOn, folder.File("in.png"),
				folder.File("out.png"), "--no-progress"};
			if (masked) {
				imageio::write_png(folder.File("mask.png"),
					*test::make_bitmap(shape.width, shape.height, mask_pixel));
				arguments.insert(arguments.end(), {"--selection", folder.File("mask.png")});
			}
			test::ProcessResult run = test::run_addon_host(arguments);
			EXPECT_EQ(run.status, 0) << run.err;
			EXPECT_TRUE(test::file_exists(folder.File("out.png")));
		}
	}
}

INSTANTIATE_TEST_SUITE_P(AddOns, CrashSweepTest, testing::ValuesIn(test::built_add_on_names()),
	[](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The skeletons of addons/_template, as the model of a new add-on's test: the one-shot one
// through the loader on a bitmap with a selection, the interactive one through the command with
// a --set, each result compared word for word with what the pass should make.
#include "TestCommon.h"

#include <PngFile.h>

#include <gtest/gtest.h>

namespace {

std::string skeleton_path(const std::string& name)
{
	return std::string(SKELETON_ADDON_FOLDER) + "/" + name + ".so";
}

TEST(SkeletonTest, OneShotSwapsRedAndBlueOfTheSelectedPixelsOnly)
{
	std::string error;
	std::unique_ptr<host::AddOn> addOn =
		host::load_add_on(skeleton_path("OneShotSkeleton"), &error);
	ASSERT_NE(addOn, nullptr) << error;
	auto layer = test::make_bitmap(2, 2,
		{test::argb(255, 1, 2, 3), test::argb(128, 10, 20, 30), test::argb(0, 4, 5, 6),
			test::argb(255, 7, 8, 9)});
	auto selection = test::make_selection(2, 2, [](int32 x, int32 y) { return x != y; });
	std::unique_ptr<Manipulator> manipulator = addOn->Instantiate(layer.get());
	ASSERT_NE(manipulator, nullptr);
	EXPECT_EQ(manipulator->ManipulateBitmap(layer.get(), selection.get(), nullptr), layer.get());
	EXPECT_EQ(test::words_of(*layer),
		(std::vector<uint32>{test::argb(255, 1, 2, 3), test::argb(128, 30, 20, 10),
			test::argb(0, 6, 5, 4), test::argb(255, 7, 8, 9)}));
}

TEST(SkeletonTest, InteractiveKeepsTheChannelItsMenuPicks)
{
	test::TempFolder folder;
	std::vector<uint32> input = {test::argb(255, 10, 20, 30), test::argb(255, 200, 100, 50)};
	imageio::write_png(folder.File("in.png"), *test::make_bitmap(2, 1, input));
	const struct {
		const char* item;
		uint32 kept;
	} rows[] = {{"Red", 0xFFFF0000u}, {"green", 0xFF00FF00u}, {"Blue", 0xFF0000FFu}};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.item);
		test::ProcessResult result = test::run_addon_host({"run",
			skeleton_path("InteractiveSkeleton"), folder.File("in.png"), folder.File("out.png"),
			"--set", std::string("Keep Channel:=") + row.item, "--no-progress"});
		ASSERT_EQ(result.status, 0) << result.err;
		std::vector<uint32> expected;
		for (uint32 word : input)
			expected.push_back(word & row.kept);
		EXPECT_EQ(test::words_of(*imageio::read_png(folder.File("out.png"))), expected);
	}
}

}  // namespace

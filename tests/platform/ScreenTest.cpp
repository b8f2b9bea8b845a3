// The main screen's colour map: the cube corners, the rest of the 6 x 6 x 6 cube, then grays.
#include <Screen.h>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

std::tuple<int, int, int> rgb(const rgb_color& c)
{
	return std::make_tuple(c.red, c.green, c.blue);
}

TEST(ScreenTest, MainScreenColorMapHasTheCubeThenGrays)
{
	BScreen screen(B_MAIN_SCREEN_ID);
	ASSERT_TRUE(screen.IsValid());
	const color_map* map = screen.ColorMap();
	ASSERT_NE(map, nullptr);
	const rgb_color* list = map->color_list;
	const std::tuple<int, int, int> corners[8] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0},
		{0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(rgb(list[i]), corners[i]) << i;
	// The first non-corner of the cube in 36 r + 6 g + b order, and the last.
	EXPECT_EQ(rgb(list[8]), std::make_tuple(0, 0, 51));
	EXPECT_EQ(rgb(list[215]), std::make_tuple(255, 255, 204));
	// Grays (k 255 + 20) / 41 for k = 1 .. 40.
	EXPECT_EQ(rgb(list[216]), std::make_tuple(6, 6, 6));
	EXPECT_EQ(rgb(list[235]), std::make_tuple(124, 124, 124));
	EXPECT_EQ(rgb(list[255]), std::make_tuple(249, 249, 249));

	std::set<std::tuple<int, int, int>> cube;
	for (int i = 0; i < 216; i++) {
		auto c = rgb(list[i]);
		EXPECT_EQ(std::get<0>(c) % 51 + std::get<1>(c) % 51 + std::get<2>(c) % 51, 0) << i;
		cube.insert(c);
	}
	EXPECT_EQ(cube.size(), 216u);
	for (int i = 0; i < 256; i++)
		EXPECT_EQ(list[i].alpha, 255) << i;
	// Two screens share the one system map.
	EXPECT_EQ(BScreen().ColorMap(), map);
}

TEST(ScreenTest, IndexMapGivesTheNearestEntry)
{
	const color_map* map = BScreen(B_MAIN_SCREEN_ID).ColorMap();
	EXPECT_EQ(map->index_map[0], 0);           // black
	EXPECT_EQ(map->index_map[0x7FFF], 1);      // white
	EXPECT_EQ(map->index_map[0x1F << 10], 2);  // red
	EXPECT_EQ(map->inversion_map[0], 1);       // black inverts to white
}

TEST(ScreenTest, OtherScreensDoNotExist)
{
	BScreen other(screen_id{1});
	EXPECT_FALSE(other.IsValid());
	EXPECT_EQ(other.ColorMap(), nullptr);
}

}  // namespace

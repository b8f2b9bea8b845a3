#include <Screen.h>

namespace {

// Levels of the 6 x 6 x 6 colour cube and the number of grays after it.
const int32 kCubeLevels = 6;
const int32 kCubeStep = 51;
const int32 kGrayCount = 40;

void fill_color_list(rgb_color* list)
{
	// The eight corners of the RGB cube first.
	const uint8 corners[8][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
		{0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
	int32 next = 0;
	for (const auto& corner : corners)
		list[next++].set_to(corner[0], corner[1], corner[2]);
	// Then the rest of the cube, in the order of 36 r + 6 g + b.
	for (int32 r = 0; r < kCubeLevels; r++) {
		for (int32 g = 0; g < kCubeLevels; g++) {
			for (int32 b = 0; b < kCubeLevels; b++) {
				bool isCorner = (r == 0 || r == kCubeLevels - 1) && (g == 0 || g == kCubeLevels - 1)
					&& (b == 0 || b == kCubeLevels - 1);
				if (!isCorner)
					list[next++].set_to(r * kCubeStep, g * kCubeStep, b * kCubeStep);
			}
		}
	}
	// Then the grays between black and white, evenly spaced (integer division).
	for (int32 k = 1; k <= kGrayCount; k++) {
		uint8 v = (uint8)((k * 255 + 20) / (kGrayCount + 1));
		list[next++].set_to(v, v, v);
	}
}

// The entry nearest to `c` by squared distance; the lowest index among equals.
uint8 nearest_entry(const rgb_color* list, int32 red, int32 green, int32 blue)
{
	int32 best = 0;
	int32 bestDistance = 1 << 30;
	for (int32 i = 0; i < 256; i++) {
		int32 dr = list[i].red - red, dg = list[i].green - green, db = list[i].blue - blue;
		int32 distance = dr * dr + dg * dg + db * db;
		if (distance < bestDistance) {
			best = i;
			bestDistance = distance;
		}
	}
	return (uint8)best;
}

color_map make_system_map()
{
	color_map map = {};
	map.id = 0;
	fill_color_list(map.color_list);
	for (int32 key = 0; key < 32768; key++) {
		// The 5-bit components scaled to 8 bits.
		int32 r = (key >> 10) & 0x1F, g = (key >> 5) & 0x1F, b = key & 0x1F;
		map.index_map[key] = nearest_entry(map.color_list, (r << 3) | (r >> 2), (g << 3) | (g >> 2),
			(b << 3) | (b >> 2));
	}
	// inversion_map: for each entry, the entry of the inverted colour.
	for (int32 i = 0; i < 256; i++) {
		const rgb_color& c = map.color_list[i];
		map.inversion_map[i] =
			nearest_entry(map.color_list, 255 - c.red, 255 - c.green, 255 - c.blue);
	}
	return map;
}

}  // namespace

BScreen::BScreen(screen_id id) : fValid(id.id == B_MAIN_SCREEN_ID.id) {}

BScreen::~BScreen() = default;

const color_map* BScreen::ColorMap() const
{
	if (!fValid)
		return NULL;
	// Built once, on first use; thread-safe by the language's static initialisation.
	static const color_map systemMap = make_system_map();
	return &systemMap;
}

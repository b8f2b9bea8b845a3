// The palette fit's fast forms against their plain forms: the octree search against the plain
// search of every entry, and the whole fit against a plain fit written out here (linked lists
// of distinct colours, every entry measured with the metric's float distances), on images
// with many ties, gray ramps, one pixel, and hashed pseudo-random colours.
#include "TestCommon.h"

#include <palette_generator.h>

#include <ColorDistanceMetric.h>
#include <RandomNumberGenerator.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A candidate list's entry, for comparing lists.
struct SearchEntry {
	int32 red;
	int32 green;
	int32 blue;
	int32 index;
	bool operator==(const SearchEntry& o) const
	{
		return red == o.red && green == o.green && blue == o.blue && index == o.index;
	}
};

std::ostream& operator<<(std::ostream& out, const SearchEntry& e)
{
	return out << "(" << e.red << ", " << e.green << ", " << e.blue << ": " << e.index << ")";
}

using test::argb;
using test::make_bitmap;

// A fixed hash, for pseudo-random colours that are the same on every run.
uint32 hashed(uint32 value)
{
	value = (value + 1) * 2654435761u;
	value ^= value >> 15;
	value *= 2246822519u;
	value ^= value >> 13;
	return value;
}

rgb_color color_of(uint32 word)
{
	rgb_color c;
	return c.set_to((uint8)(word >> 16), (uint8)(word >> 8), (uint8)word, 255);
}

std::string printed(const char* format, double value)
{
	char line[128];
	std::snprintf(line, sizeof line, format, value);
	return line;
}

// The fit as plainly as it can be written: colours hashed by the low five bits of each
// component into lists with new colours at the head, assigned bucket by bucket with float
// distances starting from 1000000 and replaced only by smaller ones, movement summed as a
// float. Returns the palette and appends the printed lines to `out`.
std::vector<rgb_color> plain_fit(const BBitmap& bitmap, int n, std::string* out)
{
	ColorDistanceMetric metric;
	RandomNumberGenerator generator(123071, 25000);
	std::vector<std::vector<rgb_color>> lists(32768);  // each list from its head
	const uint32* words = static_cast<const uint32*>(bitmap.Bits());
	int32 total = 0;
	for (int32 i = 0; i < bitmap.BitsLength() / 4; i++) {
		rgb_color c = color_of(words[i]);
		int32 bucket = (c.red & 0x1F) << 10 | (c.green & 0x1F) << 5 | (c.blue & 0x1F);
		std::vector<rgb_color>& list = lists[(size_t)bucket];
		bool found = false;
		for (const rgb_color& member : list)
			found = found || member == c;
		if (!found) {
			list.insert(list.begin(), c);
			total++;
		}
	}
	int32 nonEmpty = 0;
	for (const std::vector<rgb_color>& list : lists)
		nonEmpty += !list.empty();
	*out += "Number of lists is " + std::to_string(nonEmpty)
		+ printed(", average length %f\n", (double)total / (double)nonEmpty);

	std::vector<rgb_color> palette;
	for (int i = 0; i < n; i++) {
		int32 bucket = generator.IntegerSample();
		while (lists[(size_t)bucket].empty())
			bucket = (bucket + 1) % 32768;
		palette.push_back(lists[(size_t)bucket].front());
	}
	int32 iterations = 0;
	float movement;
	do {
		iterations++;
		*out += "Still improving\n";
		std::vector<std::vector<rgb_color>> clusters((size_t)n);
		for (const std::vector<rgb_color>& list : lists) {
			for (const rgb_color& c : list) {
				int best = 0;
				float bestDistance = 1000000.0f;
				for (int j = 0; j < n; j++) {
					float d = metric.distance(palette[(size_t)j], c);
					if (d < bestDistance) {
						best = j;
						bestDistance = d;
					}
				}
				clusters[(size_t)best].push_back(c);
			}
		}
		std::vector<rgb_color> saved = palette;
		for (int j = 0; j < n; j++) {
			const std::vector<rgb_color>& cluster = clusters[(size_t)j];
			if (cluster.empty())
				continue;
			long double red = 0, green = 0, blue = 0;
			for (const rgb_color& c : cluster) {
				red += c.red;
				green += c.green;
				blue += c.blue;
			}
			long double count = (long double)cluster.size();
			palette[(size_t)j].set_to((uint8)(int32)(red / count), (uint8)(int32)(green / count),
				(uint8)(int32)(blue / count), 255);
		}
		movement = 0.0f;
		for (int j = 0; j < n; j++)
			movement += metric.distance(palette[(size_t)j], saved[(size_t)j]);
	} while (movement > 0 && iterations < 100);
	*out += "Number of iterations " + std::to_string(iterations) + "\n";
	return palette;
}

struct Image {
	const char* name;
	int32 width;
	int32 height;
	std::function<uint32(int32, int32)> pattern;
};

// Images whose fits are full of ties, and hashed colours.
const Image kImages[] = {
	{"one pixel", 1, 1, [](int32, int32) { return argb(0, 200, 100, 50); }},
	{"three colours", 9, 7,
		[](int32 x, int32 y) {
			const uint32 colors[] = {argb(255, 10, 10, 10), argb(255, 30, 30, 30),
				argb(255, 20, 20, 20)};
			return colors[(x + 2 * y) % 3];
		}},
	{"gray ramp", 256, 2, [](int32 x, int32) { return argb(255, x, x, x); }},
	{"coarse lattice", 32, 32,
		[](int32 x, int32 y) {
			// Colours on a lattice of step 51, so many lie halfway between two entries.
			uint32 i = (uint32)(y * 32 + x) % 216;
			return argb(255, i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51);
		}},
	{"hashed", 96, 96, [](int32 x, int32 y) { return hashed((uint32)(y * 96 + x)) | 0xFF000000; }},
	{"hashed narrow range", 64, 64,
		[](int32 x, int32 y) {
			// Dark colours only: a palette crowded into one corner of the cube.
			return hashed((uint32)(y * 64 + x) + 77777) & 0x001F3F1F;
		}},
};

class PaletteFitTest : public testing::TestWithParam<int> {};

TEST_P(PaletteFitTest, FitsWhatThePlainFitFitsAndPrintsTheSameLines)
{
	int n = GetParam();
	for (const Image& image : kImages) {
		std::unique_ptr<BBitmap> bitmap = make_bitmap(image.width, image.height, image.pattern);
		std::string expectedLines;
		std::vector<rgb_color> expected = plain_fit(*bitmap, n, &expectedLines);
		testing::internal::CaptureStdout();
		std::unique_ptr<rgb_color[]> fitted(gla_palette(bitmap.get(), n));
		EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedLines) << image.name;
		EXPECT_EQ(std::vector<rgb_color>(fitted.get(), fitted.get() + n), expected) << image.name;
	}
}

INSTANTIATE_TEST_SUITE_P(PaletteSizes, PaletteFitTest, testing::Values(1, 2, 16, 256));

// Every colour of a set: the hashed ones and a lattice through the whole cube.
std::vector<uint32> octree_codes_of_test_colors()
{
	std::vector<bool> seen(1 << 24);
	for (uint32 i = 0; i < 20000; i++)
		seen[hashed(i) & 0x00FFFFFF] = true;
	for (uint32 r = 0; r < 256; r += 15)
		for (uint32 g = 0; g < 256; g += 17)
			for (uint32 b = 0; b < 256; b += 5)
				seen[r << 16 | g << 8 | b] = true;
	std::vector<uint32> codes;
	for (uint32 rgb = 0; rgb < (1u << 24); rgb++) {
		if (seen[rgb])
			codes.push_back(ColorOctree::octree_code(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
	}
	std::sort(codes.begin(), codes.end());
	return codes;
}

// Palettes of n entries: hashed, with repeated entries, on a gray ramp, and in a dark corner.
std::vector<std::vector<rgb_color>> test_palettes(int n)
{
	std::vector<std::vector<rgb_color>> palettes(4);
	for (int j = 0; j < n; j++) {
		uint32 h = hashed((uint32)(j + 1000 * n));
		palettes[0].push_back(color_of(h));
		// Every fourth entry repeats an earlier one.
		palettes[1].push_back(j % 4 == 3 ? palettes[1][(size_t)j / 2] : color_of(h >> 3));
		uint32 level = (uint32)(j * 255 / std::max(n - 1, 1));
		palettes[2].push_back(color_of(level * 0x010101));
		palettes[3].push_back(color_of(h & 0x001F1F3F));
	}
	return palettes;
}

TEST(ColorOctreeTest, FindsTheEntryThePlainSearchFinds)
{
	std::vector<uint32> codes = octree_codes_of_test_colors();
	// With the AVX2 forms where the processor has them, and with the plain forms.
	ColorOctree octree(codes);
	ColorOctree plainOctree(codes, false);
	std::vector<int32> entries((size_t)octree.size());
	std::vector<int32> plainEntries((size_t)octree.size());
	for (int n : {1, 2, 3, 16, 256}) {
		for (const std::vector<rgb_color>& palette : test_palettes(n)) {
			octree.nearest_entries(palette.data(), n, entries.data());
			plainOctree.nearest_entries(palette.data(), n, plainEntries.data());
			ASSERT_EQ(plainEntries, entries) << n;
			for (int32 i = 0; i < octree.size(); i++) {
				rgb_color c = octree.color(i);
				ASSERT_EQ(entries[(size_t)i], nearest_palette_entry(palette.data(), n, c))
					<< n << ": " << (int)c.red << ", " << (int)c.green << ", " << (int)c.blue;
			}
		}
	}
}

TEST(ColorOctreeTest, EqualDistancesGoToTheLowestIndex)
{
	// (100, 100, 100) is at the root of 300 from 110 and 90 gray and from (90, 110, 110);
	// entries 0 and 1 are farther, and 90 gray comes twice.
	std::vector<uint32> codes = {ColorOctree::octree_code(100, 100, 100)};
	ColorOctree octree(codes);
	struct Case {
		std::vector<uint32> palette;
		int32 expected;
	};
	const Case cases[] = {
		{{0x000000, 0x787878, 0x5A5A5A, 0x6E6E6E, 0x5A5A5A}, 2},
		{{0x000000, 0x787878, 0x6E6E6E, 0x5A5A5A, 0x5A6E6E}, 2},
		{{0x000000, 0x787878, 0x5A6E6E, 0x5A5A5A, 0x6E6E6E}, 2},
	};
	for (const Case& c : cases) {
		std::vector<rgb_color> palette;
		for (uint32 word : c.palette)
			palette.push_back(color_of(word));
		int n = (int)palette.size();
		int32 entry = -1;
		octree.nearest_entries(palette.data(), n, &entry);
		EXPECT_EQ(entry, c.expected);
		EXPECT_EQ(nearest_palette_entry(palette.data(), n, octree.color(0)), c.expected);
	}
}

CandidateList candidates_of(const std::vector<rgb_color>& palette)
{
	CandidateList list((int)palette.size());
	for (size_t j = 0; j < palette.size(); j++)
		list.add(palette[j].red, palette[j].green, palette[j].blue, (int32)j);
	list.close();
	return list;
}

std::vector<SearchEntry> entries_of(const CandidateList& list)
{
	std::vector<SearchEntry> entries;
	for (size_t k = 0; k < (size_t)list.size(); k++)
		entries.push_back({list.reds[k], list.greens[k], list.blues[k], list.indices[k]});
	return entries;
}

TEST(VectorSearchTest, KeepsTheCandidatesThePlainFormKeeps)
{
	if (!cpu_has_avx2())
		GTEST_SKIP() << "no AVX2 on this processor";
	for (int n : {1, 2, 3, 9, 16, 256}) {
		for (const std::vector<rgb_color>& palette : test_palettes(n)) {
			CandidateList all = candidates_of(palette);
			CandidateList plain(n), vector(n);
			for (int32 side = 1; side <= 256; side *= 2) {
				for (uint32 corner = 0; corner < 40; corner++) {
					uint32 h = hashed(corner + (uint32)side * 100);
					int32 mask = 255 & ~(side - 1);
					Cube cube = {(int32)(h >> 16) & mask, (int32)(h >> 8) & mask, (int32)h & mask,
						side};
					keep_candidates_plain(all, cube, plain);
					keep_candidates_avx2(all, cube, vector);
					ASSERT_EQ(entries_of(vector), entries_of(plain))
						<< n << ": " << cube.red << ", " << cube.green << ", " << cube.blue
						<< " side " << side;
				}
			}
		}
	}
}

TEST(VectorSearchTest, FindsTheEntriesThePlainFormFinds)
{
	if (!cpu_has_avx2())
		GTEST_SKIP() << "no AVX2 on this processor";
	std::vector<uint8> reds, greens, blues;
	for (uint32 i = 0; i < 300; i++) {
		uint32 h = hashed(i + 5000);
		// Every third colour gray, on the palettes' gray ramp's ties.
		uint8 level = (uint8)(h >> 24);
		reds.push_back(i % 3 == 0 ? level : (uint8)(h >> 16));
		greens.push_back(i % 3 == 0 ? level : (uint8)(h >> 8));
		blues.push_back(i % 3 == 0 ? level : (uint8)h);
	}
	for (int n : {1, 2, 3, 9, 16, 256}) {
		for (const std::vector<rgb_color>& palette : test_palettes(n)) {
			CandidateList all = candidates_of(palette);
			for (int32 count : {1, 7, 8, 9, 128, 300}) {
				std::vector<int32> plain((size_t)count), vector((size_t)count);
				nearest_candidates_plain(reds.data(), greens.data(), blues.data(), count, all,
					plain.data());
				nearest_candidates_avx2(reds.data(), greens.data(), blues.data(), count, all,
					vector.data());
				ASSERT_EQ(vector, plain) << n << " entries, " << count << " colours";
				for (int32 i = 0; i < count; i++) {
					rgb_color c;
					c.set_to(reds[(size_t)i], greens[(size_t)i], blues[(size_t)i], 255);
					ASSERT_EQ(plain[(size_t)i], nearest_palette_entry(palette.data(), n, c));
				}
			}
		}
	}
}

// The sums are whole numbers added band by band: the same for any number of threads, and for
// work space kept from one palette to the next (as a fit keeps it) or made afresh.
TEST(ColorOctreeTest, SumsEachEntrysColorsOnAnyNumberOfThreads)
{
	ColorOctree octree(octree_codes_of_test_colors());
	for (int n : {1, 16, 256}) {
		NearestSumsScratch kept(n);
		for (const std::vector<rgb_color>& palette : test_palettes(n)) {
			std::vector<ClusterSums> expected((size_t)n);
			for (int32 i = 0; i < octree.size(); i++) {
				rgb_color c = octree.color(i);
				ClusterSums& cluster =
					expected[(size_t)nearest_palette_entry(palette.data(), n, c)];
				cluster.red += c.red;
				cluster.green += c.green;
				cluster.blue += c.blue;
				cluster.count++;
			}
			for (int32 threads : {1, 2, 3, 8, 15}) {
				std::vector<ClusterSums> sums((size_t)n);
				octree.add_to_nearest(palette.data(), n, sums.data(), kept, threads);
				std::vector<ClusterSums> fresh((size_t)n);
				if (threads == 3)
					octree.add_to_nearest(palette.data(), n, fresh.data());
				for (int j = 0; j < n; j++) {
					SCOPED_TRACE(testing::Message()
						<< n << " entries, " << threads << " threads, entry " << j);
					const ClusterSums& s = sums[(size_t)j];
					const ClusterSums& e = expected[(size_t)j];
					ASSERT_EQ(std::vector<int64>({s.red, s.green, s.blue, s.count}),
						std::vector<int64>({e.red, e.green, e.blue, e.count}));
					if (threads == 3) {
						const ClusterSums& f = fresh[(size_t)j];
						ASSERT_EQ(std::vector<int64>({f.red, f.green, f.blue, f.count}),
							std::vector<int64>({e.red, e.green, e.blue, e.count}));
					}
				}
			}
		}
	}
}

}  // namespace

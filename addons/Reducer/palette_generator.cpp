#include "palette_generator.h"

#include <ColorDistanceMetric.h>
#include <RandomNumberGenerator.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int32 kBucketCount = 32768;
const int32 kNoNode = -1;
const int32 kMaxIterations = 100;
// Seed and table length of the generator that picks the first palette.
const int32 kSeed = 123071;
const int32 kTableLength = 25000;

// The low five bits of each component, red highest.
int32 bucket_of(uint32 word)
{
	return (int32)((word >> 6) & 0x7C00) | (int32)((word >> 3) & 0x03E0) | (int32)(word & 0x001F);
}

// The distinct colours of an image, hashed into 32768 lists; new colours go to the head of
// their list. Nodes live in one array and link by index.
class ColorSet {
public:
	explicit ColorSet(const BBitmap* bitmap) : heads(kBucketCount, kNoNode)
	{
		// One bit per 24-bit colour says whether it is already in its list, so that a colour
		// met again costs no list walk; the lists come out as a walk would build them.
		std::vector<uint64> seen((1u << 24) / 64, 0);
		const uint32* words = static_cast<const uint32*>(bitmap->Bits());
		size_t count = (size_t)bitmap->BitsLength() / 4;
		for (size_t i = 0; i < count; i++) {
			uint32 rgb = words[i] & 0x00FFFFFF;  // alpha is not looked at
			uint64 bit = (uint64)1 << (rgb & 63);
			if ((seen[rgb >> 6] & bit) != 0)
				continue;
			seen[rgb >> 6] |= bit;
			int32 bucket = bucket_of(rgb);
			nodes.push_back({heads[bucket], rgb});
			heads[bucket] = (int32)nodes.size() - 1;
		}
	}

	// Every colour, bucket by bucket, each list from its head.
	std::vector<rgb_color> in_walk_order() const
	{
		std::vector<rgb_color> colors;
		colors.reserve(nodes.size());
		for (int32 bucket = 0; bucket < kBucketCount; bucket++) {
			for (int32 n = heads[bucket]; n != kNoNode; n = nodes[n].next)
				colors.push_back(color_of(nodes[n].rgb));
		}
		return colors;
	}

	int32 non_empty_buckets() const
	{
		int32 count = 0;
		for (int32 head : heads)
			count += head != kNoNode;
		return count;
	}

	int32 size() const { return (int32)nodes.size(); }
	bool is_empty(int32 bucket) const { return heads[bucket] == kNoNode; }
	// The colour at the head of a non-empty bucket: the one of that bucket met last.
	rgb_color head_color(int32 bucket) const { return color_of(nodes[heads[bucket]].rgb); }

private:
	struct Node {
		int32 next;
		uint32 rgb;
	};

	static rgb_color color_of(uint32 rgb)
	{
		rgb_color c;
		c.set_to((uint8)(rgb >> 16), (uint8)(rgb >> 8), (uint8)rgb, 255);
		return c;
	}

	std::vector<int32> heads;
	std::vector<Node> nodes;
};

struct ClusterSums {
	int64 red = 0;
	int64 green = 0;
	int64 blue = 0;
	int64 count = 0;
};

int32 squared_distance(int32 dr, int32 dg, int32 db)
{
	return dr * dr + dg * dg + db * db;
}

}  // namespace

// The metric's float roots of distinct integer sums below 3 * 255^2 are distinct and ordered
// as the sums, so comparing the sums of squares finds the entry the float distances find.
int32 nearest_palette_entry(const rgb_color* palette, int n, const rgb_color& c)
{
	int32 best = 0;
	int32 bestSum = INT32_MAX;
	for (int j = 0; j < n; j++) {
		int32 sum = squared_distance(palette[j].red - c.red, palette[j].green - c.green,
			palette[j].blue - c.blue);
		if (sum < bestSum) {
			best = j;
			bestSum = sum;
		}
	}
	return best;
}

RedOrderedPalette::RedOrderedPalette(const rgb_color* palette, int n)
{
	for (int j = 0; j < n; j++)
		entries.push_back({palette[j].red, palette[j].green, palette[j].blue, j});
	std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
		return a.red != b.red ? a.red < b.red : a.index < b.index;
	});
	size_t position = 0;
	for (int32 red = 0; red < 256; red++) {
		while (position < entries.size() && entries[position].red < red)
			position++;
		first_at_or_above[red] = (int32)position;
	}
}

int32 RedOrderedPalette::nearest(const rgb_color& c) const
{
	int32 best = -1;
	int32 bestSum = INT32_MAX;
	// Keeps the smaller sum, and the lower index of equal sums.
	auto consider = [&](const Entry& e) {
		int32 sum = squared_distance(e.red - c.red, e.green - c.green, e.blue - c.blue);
		if (sum < bestSum || (sum == bestSum && e.index < best)) {
			best = e.index;
			bestSum = sum;
		}
	};
	int32 count = (int32)entries.size();
	int32 up = first_at_or_above[c.red];
	int32 down = up - 1;
	// An entry whose red difference alone exceeds the best sum cannot win, nor can any
	// beyond it; one whose square equals the best sum can still tie with a lower index.
	while (up < count || down >= 0) {
		if (up < count) {
			int32 dr = entries[up].red - c.red;
			if (dr * dr > bestSum)
				up = count;
			else
				consider(entries[up++]);
		}
		if (down >= 0) {
			int32 dr = c.red - entries[down].red;
			if (dr * dr > bestSum)
				down = -1;
			else
				consider(entries[down--]);
		}
	}
	return best;
}

rgb_color* gla_palette(BBitmap* bitmap, int n)
{
	std::unique_ptr<ColorDistanceMetric> metric(new ColorDistanceMetric);
	RandomNumberGenerator generator(kSeed, kTableLength);
	std::unique_ptr<rgb_color[]> palette(new rgb_color[n]);

	ColorSet colors(bitmap);
	int32 lists = colors.non_empty_buckets();
	printf("Number of lists is %d, average length %f\n", lists,
		(double)colors.size() / (double)lists);

	for (int i = 0; i < n; i++) {
		int32 bucket = generator.IntegerSample();
		while (colors.is_empty(bucket))
			bucket = (bucket + 1) % kBucketCount;
		palette[i] = colors.head_color(bucket);
	}

	std::vector<rgb_color> distinct = colors.in_walk_order();
	std::vector<rgb_color> current(palette.get(), palette.get() + n);
	std::vector<ClusterSums> clusters((size_t)n);
	int32 iterations = 0;
	float movement;
	do {
		iterations++;
		printf("Still improving\n");
		RedOrderedPalette ordered(current.data(), n);
		for (const rgb_color& c : distinct) {
			ClusterSums& cluster = clusters[ordered.nearest(c)];
			cluster.red += c.red;
			cluster.green += c.green;
			cluster.blue += c.blue;
			cluster.count++;
		}
		std::vector<rgb_color> saved = current;
		for (int j = 0; j < n; j++) {
			ClusterSums& cluster = clusters[j];
			if (cluster.count > 0) {
				// Integer division truncates as the extended-precision quotient would: a
				// non-whole quotient of these sizes never rounds to the next whole number.
				current[j].set_to((uint8)(cluster.red / cluster.count),
					(uint8)(cluster.green / cluster.count), (uint8)(cluster.blue / cluster.count),
					255);
			}
			cluster = ClusterSums();
		}
		movement = 0.0f;
		for (int j = 0; j < n; j++)
			movement += metric->distance(current[j], saved[j]);  // a float sum
	} while (movement > 0 && iterations < kMaxIterations);
	printf("Number of iterations %d\n", iterations);

	std::copy(current.begin(), current.end(), palette.get());
	return palette.release();
}

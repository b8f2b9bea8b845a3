// The Dedotter's means in their fast forms (vectors, running sums, 16-bit lanes) against the
// plain forms that sum every square.
#include <AntiDither.h>
#include <NarrowLanes.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Image {
	int32 width, height, stride;
	std::vector<uint32> words;
};

// Random words (alpha included) in rows `padding` words wider than the image.
Image random_image(int32 width, int32 height, uint32 seed)
{
	const int32 padding = 3;
	Image image{width, height, width + padding, {}};
	std::mt19937 random(seed);
	image.words.resize((size_t)image.stride * height);
	for (uint32& word : image.words)
		word = (uint32)random();
	return image;
}

typedef void (*Pass)(ConstPixelPlane, PixelPlane, int32, int32, int32);

std::vector<uint32> run(Pass pass, const Image& image, int32 n)
{
	std::vector<uint32> out(image.words.size(), 0);
	ConstPixelPlane in = {image.words.data(), image.stride};
	PixelPlane target = {out.data(), image.stride};
	pass(in, target, image.width - 1, image.height - 1, n);
	return out;
}

struct Mode {
	const char* name;
	Pass fast;
	Pass plain;
};

const Mode kModes[] = {{"sliding", anti_dither_sliding, anti_dither_sliding_plain},
	{"tiles", anti_dither_tiles, anti_dither_tiles_plain}};

TEST(SlidingMean, EveryBlockSizeGivesThePlainFormsBits)
{
	// One pixel, odd and even widths, single rows and columns, squares larger than the image;
	// widths on either side of a vector's 8 pixels, whole squares and cut ones.
	const int32 sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {33, 7}, {6, 41}, {45, 44}, {71, 19}};
	for (const Mode& mode : kModes) {
		for (const auto& size : sizes) {
			Image image = random_image(size[0], size[1], (uint32)(size[0] * 1000 + size[1]));
			for (int32 n = 1; n <= 40; n++) {
				EXPECT_EQ(run(mode.fast, image, n), run(mode.plain, image, n))
					<< mode.name << ", " << size[0] << " x " << size[1] << ", N = " << n;
			}
		}
	}
}

TEST(SlidingMean, LargestSumsOnEitherSideOfEachFastFormsLimit)
{
	// A square of 16 white pixels a side sums to 255 · 16², the largest 16-bit lanes take; of
	// 256, 255 · 256², the largest the single-precision form takes; 17 and 257 go the next
	// way. White stays white, one level below stays there.
	for (uint32 colour : {0xFFFFFFFFu, 0x00FEFEFEu}) {
		Image image{300, 260, 300, std::vector<uint32>(300 * 260, colour)};
		for (const Mode& mode : kModes) {
			for (int32 n : {15, 16, 17, 255, 256, 257}) {
				std::vector<uint32> out = run(mode.fast, image, n);
				EXPECT_EQ(out, std::vector<uint32>(out.size(), colour | 0xFF000000u))
					<< mode.name << ", " << std::hex << colour << std::dec << ", N = " << n;
			}
		}
	}
}

TEST(NarrowDivider, EveryCountAndSumGivesTheTruncatedQuotient)
{
	for (int32 count = 1; count <= kLargestNarrowSide * kLargestNarrowSide; count++) {
		NarrowDivider divider = narrow_divider(count);
		uint32 wrong = 0;
		for (uint32 sum = 0; sum <= 255u * (uint32)count; sum++) {
			if (narrow_quotient(sum, divider) != sum / (uint32)count)
				wrong++;
		}
		EXPECT_EQ(wrong, 0u) << "count " << count;
	}
}

}  // namespace

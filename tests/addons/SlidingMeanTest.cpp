// The Dedotter's sliding means in vector form against the plain form that sums every square.
#include <AntiDither.h>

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

std::vector<uint32> sliding(const Image& image, int32 n, bool plain)
{
	std::vector<uint32> out(image.words.size(), 0);
	ConstPixelPlane in = {image.words.data(), image.stride};
	PixelPlane target = {out.data(), image.stride};
	if (plain)
		anti_dither_sliding_plain(in, target, image.width - 1, image.height - 1, n);
	else
		anti_dither_sliding(in, target, image.width - 1, image.height - 1, n);
	return out;
}

TEST(SlidingMean, EveryBlockSizeGivesThePlainFormsBits)
{
	// One pixel, odd and even widths, single rows and columns, squares larger than the image.
	const int32 sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {33, 7}, {6, 41}, {45, 44}};
	for (const auto& size : sizes) {
		Image image = random_image(size[0], size[1], (uint32)(size[0] * 1000 + size[1]));
		for (int32 n = 1; n <= 40; n++) {
			EXPECT_EQ(sliding(image, n, false), sliding(image, n, true))
				<< size[0] << " x " << size[1] << ", N = " << n;
		}
	}
}

TEST(SlidingMean, LargestSumsOnEitherSideOfTheVectorFormsLimit)
{
	// A square of 256 white pixels a side sums to 255 · 256², the largest the vector form
	// takes; 257 goes the scalar way. White stays white, one level below stays there.
	for (uint32 colour : {0xFFFFFFFFu, 0x00FEFEFEu}) {
		Image image{300, 260, 300, std::vector<uint32>(300 * 260, colour)};
		for (int32 n : {255, 256, 257}) {
			std::vector<uint32> out = sliding(image, n, false);
			EXPECT_EQ(out, std::vector<uint32>(out.size(), colour | 0xFF000000u))
				<< std::hex << colour << std::dec << ", N = " << n;
		}
	}
}

}  // namespace

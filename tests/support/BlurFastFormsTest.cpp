// The blur's fast forms (paired taps in one multiply-add, rows streamed through a ring, bands
// that read their neighbours' rows) against the plain rows-then-columns form on random and
// edge images.
#include <GaussianKernel.h>
#include <ImageProcessingLibrary.h>

#include "BlurReference.h"
#include "TestCommon.h"
#include "VectorForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using test::make_bitmap;
using test::words_of;

// Random words; about one in `transparentEvery` has alpha 0.
std::vector<uint32> random_words(size_t count, uint32 seed, uint32 transparentEvery = 6)
{
	std::mt19937 random(seed);
	std::vector<uint32> words(count);
	for (uint32& word : words) {
		word = (uint32)random();
		if (word % transparentEvery == 0)
			word &= 0x00FFFFFF;
	}
	return words;
}

// A random symmetric kernel of the given radius with weights below `limit`.
std::vector<int32> random_symmetric_kernel(int32 radius, int32 limit, std::mt19937& random)
{
	std::vector<int32> kernel(2 * radius + 1);
	for (int32 j = 0; j <= radius; j++)
		kernel[radius + j] = kernel[radius - j] = (int32)(random() % (uint32)limit);
	return kernel;
}

TEST(BlurFastForms, RowConvolutionMatchesThePlainSumsForSymmetricKernels)
{
	std::mt19937 random(17);
	// Radii odd and even (an odd count of taps a side leaves the last pair half empty), up to
	// the widest the fast forms take; counts around the vector widths and the chunk size.
	for (int32 radius : {0, 1, 2, 3, 4, 7, 10, 31, 64}) {
		for (int32 count : {1, 2, 3, 4, 5, 7, 8, 255, 256, 257, 600}) {
			// Weights up to 2^15 - 1 pair; larger ones (to 2^16) must take the other forms.
			for (int32 limit : {1 << 12, (1 << 15), (1 << 16)}) {
				std::vector<int32> kernel = random_symmetric_kernel(radius, limit, random);
				std::vector<uint32> line = random_words((size_t)count, random());
				std::vector<uint32> padded(radius, line.front());
				padded.insert(padded.end(), line.begin(), line.end());
				padded.insert(padded.end(), radius, line.back());
				std::vector<uint32> target(count);
				ImageProcessingLibrary::convolve_1d_fixed(padded.data() + radius, target.data(),
					count, kernel.data() + radius, radius);
				EXPECT_EQ(target, test::reference_filter_line(line, kernel))
					<< "radius " << radius << ", " << count << " pixels, weights below " << limit;
			}
		}
	}
}

TEST(BlurFastForms, BlurMatchesThePlainFormOnRandomAndEdgeImages)
{
	struct Case {
		int32 width, height;
		float radius;
		uint32 transparentEvery;
	};
	// One pixel, odd widths (pixels beyond the 16-pixel blocks), radii beyond the image and
	// beyond a thread's band, mostly and never transparent pixels, a kernel wider than the
	// vector forms take.
	const Case cases[] = {{1, 1, 10.0f, 6}, {1, 1, 0.5f, 2}, {3, 17, 10.0f, 6}, {17, 3, 10.0f, 6},
		{33, 29, 1.0f, 6}, {41, 37, 10.0f, 2}, {41, 37, 10.0f, 0xFFFFFFFF}, {64, 48, 6.5f, 6},
		{21, 300, 30.0f, 6}, {301, 5, 2.0f, 6}, {19, 23, 70.0f, 6}};
	uint32 seed = 5;
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " r " << c.radius);
		std::vector<uint32> words =
			random_words((size_t)c.width * c.height, seed++, c.transparentEvery);
		std::vector<uint32> expected =
			test::reference_blur(words, c.width, c.height, make_gaussian_kernel(c.radius).fixed);
		for (bool held : {false, true}) {
			test::BelowAvx512 narrower(held);
			const char* forms = held ? " below AVX-512" : "";
			std::unique_ptr<BBitmap> image = make_bitmap(c.width, c.height, words);
			ImageProcessingLibrary().gaussian_blur(image.get(), c.radius);
			EXPECT_EQ(words_of(*image), expected) << "on the calling thread" << forms;
			for (int32 threads : {1, 3, 8}) {
				image = make_bitmap(c.width, c.height, words);
				ImageProcessingLibrary().gaussian_blur(image.get(), c.radius, threads);
				EXPECT_EQ(words_of(*image), expected) << "on " << threads << " threads" << forms;
			}
		}
	}
}

}  // namespace

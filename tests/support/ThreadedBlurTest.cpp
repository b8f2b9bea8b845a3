// The threaded blur gives the one-thread blur's image whatever the split.
#include <ImageProcessingLibrary.h>

#include "TestCommon.h"
#include "BlurReference.h"

#include <PlatformTesting.h>

#include <gtest/gtest.h>

namespace {

using test::make_bitmap;
using test::words_of;

std::vector<uint32> blurred_on_one_thread(const std::vector<uint32>& words, int32 width,
	int32 height, float radius)
{
	std::unique_ptr<BBitmap> image = make_bitmap(width, height, words);
	ImageProcessingLibrary().gaussian_blur(image.get(), radius);
	return words_of(*image);
}

std::vector<uint32> blurred_on_threads(const std::vector<uint32>& words, int32 width, int32 height,
	float radius, int32 threads)
{
	std::unique_ptr<BBitmap> image = make_bitmap(width, height, words);
	EXPECT_EQ(ImageProcessingLibrary().gaussian_blur(image.get(), radius, threads), 0);
	return words_of(*image);
}

TEST(ThreadedBlur, EveryThreadCountGivesTheOneThreadImage)
{
	struct Case {
		int32 width, height;
		float radius;
	};
	// Sizes that split unevenly, fewer rows than threads (surplus bands are empty), a kernel
	// wider than the image.
	// The last three are tall enough for several bands a thread, the very last with bands
	// barely taller than the kernel.
	const Case cases[] = {{37, 23, 3.0f}, {64, 50, 10.0f}, {5, 3, 2.0f}, {2, 1, 10.0f},
		{29, 400, 3.0f}, {50, 257, 10.0f}, {33, 130, 20.0f}};
	for (const Case& c : cases) {
		std::vector<uint32> words = test::varied_image(c.width, c.height);
		std::vector<uint32> expected = blurred_on_one_thread(words, c.width, c.height, c.radius);
		for (int32 threads : {1, 2, 3, 4, 7, 8}) {
			EXPECT_EQ(blurred_on_threads(words, c.width, c.height, c.radius, threads), expected)
				<< c.width << "x" << c.height << " on " << threads;
		}
	}
}

TEST(ThreadedBlur, CountsBeyondEightRunOnEightAndBelowOneChangeNothing)
{
	std::vector<uint32> words = test::varied_image(40, 30);
	std::vector<uint32> expected = blurred_on_one_thread(words, 40, 30, 4.0f);
	EXPECT_EQ(blurred_on_threads(words, 40, 30, 4.0f, 9), expected);
	EXPECT_EQ(blurred_on_threads(words, 40, 30, 4.0f, 1000), expected);
	for (int32 threads : {0, -1, -100})
		EXPECT_EQ(blurred_on_threads(words, 40, 30, 4.0f, threads), words) << threads;
}

TEST(ThreadedBlur, BandsWhoseThreadCannotStartAreFilteredByTheCaller)
{
	std::vector<uint32> words = test::varied_image(31, 29);
	std::vector<uint32> expected = blurred_on_one_thread(words, 31, 29, 5.0f);
	// Some of the first pass's threads, then every thread of both passes.
	for (int32 failures : {3, 100}) {
		platform_fail_next_spawns(failures);
		std::vector<uint32> result = blurred_on_threads(words, 31, 29, 5.0f, 4);
		platform_fail_next_spawns(0);
		EXPECT_EQ(result, expected) << failures << " spawns failed";
	}
}

}  // namespace

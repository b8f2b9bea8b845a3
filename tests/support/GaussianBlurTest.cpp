// The Gaussian kernel and the one-thread blur.
#include <GaussianKernel.h>
#include <ImageProcessingLibrary.h>

#include "BlurReference.h"
#include "TestCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace {

using test::argb;
using test::make_bitmap;
using test::words_of;

TEST(GaussianKernel, WeightForWeight)
{
	// Each case lists the weights from one end up to and including the centre; the other side is
	// its mirror image.
	struct Case {
		float radius;
		std::vector<int32> half;  // from the end to the centre
	};
	const Case cases[] = {
		{10.0f, {17, 49, 126, 290, 595, 1092, 1796, 2644, 3484, 4112, 4346}},
		{1.0f, {130, 32507}},
		{0.5f, {0, 32768}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.radius);
		GaussianKernel kernel = make_gaussian_kernel(c.radius);
		std::vector<int32> expected = c.half;
		// Starting at rbegin() + 1 leaves the centre out of the mirrored part, so it is not
		// doubled: {130, 32507} becomes {130, 32507, 130}.
		expected.insert(expected.end(), c.half.rbegin() + 1, c.half.rend());
		// The radius counts the weights on one side without the centre, so the 11 listed for
		// radius 10 give 10.
		EXPECT_EQ(kernel.radius, (int32)c.half.size() - 1);
		EXPECT_EQ(kernel.fixed, expected);
		EXPECT_EQ(*kernel.FixedCentre(), c.half.back());
	}
	GaussianKernel ten = make_gaussian_kernel(10.0f);
	// One side adds up to 14205, so the whole is 2 * 14205 + 4346 = 32756. That is 12 short of the
	// 32768 that leaves a pixel unchanged, which is why the white image further down gets darker.
	EXPECT_EQ(std::accumulate(ten.fixed.begin(), ten.fixed.end(), 0), 32756);
	// The single-precision weights are the normalised ones.
	EXPECT_NEAR(std::accumulate(ten.weights.begin(), ten.weights.end(), 0.0), 1.0, 1e-6);
}

TEST(GaussianKernel, ExtentIsTheCeilingOfTheRadius)
{
	EXPECT_EQ(make_gaussian_kernel(2.0f).radius, 2);
	// Just past a whole number, one more weight is needed on each side.
	EXPECT_EQ(make_gaussian_kernel(2.01f).radius, 3);
	EXPECT_EQ(make_gaussian_kernel(0.001f).radius, 1);
	// An extent this large fits neither int32 nor memory, and must end in an exception rather than
	// in a kernel of a wrong size.
	EXPECT_THROW(make_gaussian_kernel(1e30f), std::bad_alloc);
	// Radii so small that the exponent's factor overflows: the centre alone.
	for (float tiny : {1e-30f, 1e-45f})
		EXPECT_EQ(make_gaussian_kernel(tiny).fixed, (std::vector<int32>{0, 32768, 0})) << tiny;
}

TEST(GaussianBlur, UniformWhiteLosesOneLevelEachPass)
{
	// The radius-10 kernel sums to 32756: 255 -> 254 after the rows, 253 after the columns.
	GaussianKernel kernel = make_gaussian_kernel(10.0f);
	std::unique_ptr<BBitmap> image = make_bitmap(30, 20, 0xFFFFFFFF);
	// The pass also rotates, so the target swaps the sides: 30 x 20 becomes 20 x 30.
	std::unique_ptr<BBitmap> turned = make_bitmap(20, 30, 0u);
	ImageProcessingLibrary::filter_1d_and_rotate_clockwise(static_cast<int32*>(image->Bits()), 30,
		static_cast<int32*>(turned->Bits()), 20, 0, 29, 0, 19, kernel.FixedCentre(), kernel.radius);
	EXPECT_EQ(words_of(*turned), std::vector<uint32>(600, 0xFEFEFEFE));

	ImageProcessingLibrary library;
	// The single pass wrote to the other bitmap, so this blur still starts from white. 255 * 32756
	// / 32768 is cut to 254, and the second pass cuts 253.9 to 253, alpha included.
	EXPECT_EQ(library.gaussian_blur(image.get(), 10.0f), 0);
	EXPECT_EQ(words_of(*image), std::vector<uint32>(600, 0xFDFDFDFD));
}

TEST(GaussianBlur, MatchesTheRowsThenColumnsDefinition)
{
	// Borders, transparent pixels and every byte value; odd sizes and a kernel wider than the
	// image's height.
	struct Case {
		int32 width, height;
		float radius;
	};
	// Radius 10 has 21 weights over 3 rows, and radius 4 has 9 over a single one, so most of them
	// fall outside the image.
	const Case cases[] = {{7, 5, 2.3f}, {33, 3, 10.0f}, {1, 9, 1.0f}, {12, 1, 4.0f}};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " r " << c.radius);
		std::vector<uint32> words = test::varied_image(c.width, c.height);
		std::unique_ptr<BBitmap> image = make_bitmap(c.width, c.height, words);
		ImageProcessingLibrary().gaussian_blur(image.get(), c.radius);
		// The reference takes its weights from the library too, so this compares only the
		// filtering; the weights themselves are pinned by WeightForWeight.
		EXPECT_EQ(words_of(*image),
			test::reference_blur(words, c.width, c.height, make_gaussian_kernel(c.radius).fixed));
	}
}

TEST(GaussianBlur, HalfPixelRadiusKeepsOpaquePixelsAndClearsTransparentColour)
{
	// At this radius the kernel is {0, 32768, 0}, so each pixel counts only itself at full weight.
	// Even alpha 1 and 17 come back exactly, but with alpha 0 the colour is lost and the word
	// becomes 0.
	std::unique_ptr<BBitmap> image = make_bitmap(3, 2,
		std::vector<uint32>{argb(255, 1, 2, 3), argb(0, 9, 9, 9), argb(17, 200, 100, 50),
			argb(255, 250, 0, 7), argb(1, 1, 1, 1), argb(0, 255, 255, 255)});
	ImageProcessingLibrary().gaussian_blur(image.get(), 0.5f);
	EXPECT_EQ(words_of(*image),
		(std::vector<uint32>{argb(255, 1, 2, 3), 0, argb(17, 200, 100, 50), argb(255, 250, 0, 7),
			argb(1, 1, 1, 1), 0}));
}

TEST(GaussianBlur, OnePixelIsScaledOncePerPass)
{
	// Radius 1: the weights sum to 32767, so 255 -> 254 -> 253 and 128 -> 127 -> 126.
	std::unique_ptr<BBitmap> image = make_bitmap(1, 1, argb(255, 128, 1, 0));
	ImageProcessingLibrary().gaussian_blur(image.get(), 1.0f);
	// The missing neighbours must count as copies of the edge pixel: the centre weight 32507 alone
	// would take 255 to 252 in the first pass. The 1 falls just below 1 and is cut to 0.
	EXPECT_EQ(test::word_at(*image, 0, 0), argb(253, 126, 0, 0));
}

TEST(GaussianBlur, NoRadiusOrNoImageChangesNothing)
{
	std::vector<uint32> words = test::varied_image(6, 4);
	// NAN compares false with everything, so a test for radius <= 0 alone would let it through.
	for (float radius : {0.0f, -1.0f, -0.0f, NAN}) {
		std::unique_ptr<BBitmap> image = make_bitmap(6, 4, words);
		ImageProcessingLibrary library;
		EXPECT_EQ(library.gaussian_blur(image.get(), radius), 0);
		EXPECT_EQ(library.gaussian_blur(image.get(), radius, 4), 0);
		EXPECT_EQ(words_of(*image), words) << radius;
	}
	ImageProcessingLibrary library;
	EXPECT_EQ(library.gaussian_blur(nullptr, 10.0f), 0);
	EXPECT_EQ(library.gaussian_blur(nullptr, 10.0f, 2), 0);
	// An 8-bit bitmap is not read as 32-bit words.
	BBitmap indexed(BRect(0, 0, 9, 9), B_CMAP8);
	// The bitmap has one byte a pixel, so 32-bit access to 10 x 10 pixels would run past its end.
	std::memset(indexed.Bits(), 7, indexed.BitsLength());
	library.gaussian_blur(&indexed, 3.0f);
	library.gaussian_blur(&indexed, 3.0f, 2);
	EXPECT_EQ(static_cast<uint8*>(indexed.Bits())[0], 7);
}

}  // namespace

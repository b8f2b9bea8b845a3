// The one-row convolutions, the band filters that turn their result by a quarter turn, and
// their thread entries.
#include <ImageProcessingLibrary.h>

#include <OS.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using IPL = ImageProcessingLibrary;

uint32 argb(uint32 a, uint32 r, uint32 g, uint32 b)
{
	return (a << 24) | (r << 16) | (g << 8) | b;
}

// A fixed, varied pixel for index i: every byte value occurs, every tenth pixel has alpha 0.
uint32 pattern_pixel(uint32 i)
{
	uint32 word = (i * 2654435761u) ^ (i >> 3) * 40503u;
	if (i % 10 == 3)
		word &= 0x00FFFFFF;
	return word;
}

// The defining form of the fixed-point convolution, in 64-bit sums.
uint32 reference_fixed_pixel(const uint32* source, const int32* kernel, int32 radius)
{
	int64 sums[4] = {0, 0, 0, 0};
	for (int32 j = -radius; j <= radius; j++) {
		uint32 p = source[j];
		uint32 alpha = p >> 24;
		sums[3] += (int64)kernel[j] * alpha;
		if (alpha != 0) {
			for (int32 c = 0; c < 3; c++)
				sums[c] += (int64)kernel[j] * ((p >> (8 * c)) & 0xFF);
		}
	}
	uint32 word = 0;
	for (int32 c = 0; c < 4; c++)
		word |= (uint32)((sums[c] >> 15) & 0xFF) << (8 * c);
	return word;
}

// A row with `radius` readable words on either side of `count` pixels.
struct PaddedRow {
	PaddedRow(int32 count, int32 radius) : words(count + 2 * radius), radius(radius)
	{
		for (size_t i = 0; i < words.size(); i++)
			words[i] = pattern_pixel((uint32)i);
	}
	uint32* Pixels() { return words.data() + radius; }

	std::vector<uint32> words;
	int32 radius;
};

std::vector<int32> kernel_of(int32 radius, int32 (*weight)(int32))
{
	std::vector<int32> kernel(2 * radius + 1);
	for (int32 j = -radius; j <= radius; j++)
		kernel[j + radius] = weight(j);
	return kernel;
}

struct FixedCase {
	const char* what;
	int32 radius;
	int32 count;
	int32 (*weight)(int32);
};

// The fast chunked form against the defining one: kernels symmetric or not, narrow and wide
// (the widest take the plain loop), counts across the chunk size, weights negative or beyond
// 16 bits (the plain loop too) and large enough that the 32-bit sums wrap.
TEST(ConvolveFixed, MatchesTheDefiningFormForEveryKindOfKernel)
{
	const FixedCase cases[] = {
		{"radius 0", 0, 7, [](int32) { return 32768; }},
		{"gaussian-like", 3, 600, [](int32 j) { return 8000 - 2000 * (j < 0 ? -j : j); }},
		{"zero taps", 2, 513, [](int32 j) { return j % 2 == 0 ? 16384 : 0; }},
		{"asymmetric", 3, 300, [](int32 j) { return 5000 + 1000 * j; }},
		{"widest 16-bit weights", 2, 260, [](int32 j) { return 65535 - j * j; }},
		{"negative", 4, 300, [](int32 j) { return j * 3001 - 700; }},
		{"wrapping sums", 5, 257, [](int32 j) { return (1 << 26) + j * 12345; }},
		{"widest fast", 64, 100, [](int32 j) { return 100 + j; }},
		{"plain loop", 70, 300, [](int32 j) { return 200 - j; }},
	};
	for (const FixedCase& c : cases) {
		SCOPED_TRACE(c.what);
		PaddedRow row(c.count, c.radius);
		std::vector<int32> kernel = kernel_of(c.radius, c.weight);
		std::vector<uint32> target(c.count);
		IPL::convolve_1d_fixed(row.Pixels(), target.data(), c.count, kernel.data() + c.radius,
			c.radius);
		for (int32 i = 0; i < c.count; i++) {
			ASSERT_EQ(target[i],
				reference_fixed_pixel(row.Pixels() + i, kernel.data() + c.radius, c.radius))
				<< "pixel " << i;
		}
	}
}

TEST(ConvolveFixed, UniformRowsKeepOrLoseValueNeverGain)
{
	std::vector<uint32> row(9, argb(255, 200, 100, 255));
	std::vector<uint32> target(5);
	int32 whole[] = {8192, 16384, 8192};  // sums to 32768
	IPL::convolve_1d_fixed(row.data() + 2, target.data(), 5, whole + 1, 1);
	EXPECT_EQ(target, std::vector<uint32>(5, argb(255, 200, 100, 255)));

	int32 short_of_one[] = {8000, 16000, 8000};  // 32000: every channel drops a little
	IPL::convolve_1d_fixed(row.data() + 2, target.data(), 5, short_of_one + 1, 1);
	EXPECT_EQ(target, std::vector<uint32>(5, argb(249, 195, 97, 249)));
}

TEST(ConvolveFixed, TransparentPixelsAddOnlyTheirAlpha)
{
	int32 kernel[] = {8192, 16384, 8192};
	// The middle pixel is transparent: its colour bytes must not matter.
	for (uint32 hidden : {0x00000000u, 0x00FFFFFFu, 0x00123456u}) {
		uint32 row[] = {argb(255, 40, 80, 120), hidden, argb(255, 40, 80, 120)};
		uint32 target = 0xDEADBEEF;
		IPL::convolve_1d_fixed(row + 1, &target, 1, kernel + 1, 1);
		// Colour is not renormalised: half the weight is missing.
		EXPECT_EQ(target, argb(127, 20, 40, 60)) << std::hex << hidden;
	}
	uint32 clear[] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
	uint32 target = 0xDEADBEEF;
	IPL::convolve_1d_fixed(clear + 1, &target, 1, kernel + 1, 1);
	EXPECT_EQ(target, 0u);
}

TEST(ConvolveFixed, NoCountWritesNothing)
{
	uint32 row[] = {argb(255, 1, 2, 3)};
	int32 kernel[] = {32768};
	for (int32 count : {0, -1, -100}) {
		uint32 target = 0xDEADBEEF;
		IPL::convolve_1d_fixed(row, &target, count, kernel, 0);
		EXPECT_EQ(target, 0xDEADBEEFu);
		IPL::convolve_1d(row, &target, count, nullptr, 0);
		EXPECT_EQ(target, 0xDEADBEEFu);
	}
}

TEST(ConvolveFloat, SumsEveryChannelAndTruncatesTowardZero)
{
	// Alpha 0 is not tested: the colour of the transparent pixel counts.
	uint32 row[] = {argb(0, 100, 10, 3), argb(255, 100, 10, 3), argb(0, 100, 10, 3)};
	float third[] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
	uint32 target = 0;
	IPL::convolve_1d(row + 1, &target, 1, third + 1, 1);
	// The float third lies just above 1/3: sums 85.000002, 100.000003, ... truncate down.
	EXPECT_EQ(target, argb(85, 100, 10, 3));

	// A negative sum truncates toward zero (-0.5 -> 0, -1.5 -> -1, low byte 255); a sum of 256
	// keeps its low byte.
	uint32 one[] = {argb(1, 3, 2, 1)};
	float negative[] = {-0.5f};
	IPL::convolve_1d(one, &target, 1, negative, 0);
	EXPECT_EQ(target, argb(0, 255, 255, 0));
	float big[] = {128.0f};
	IPL::convolve_1d(one, &target, 1, big, 0);
	EXPECT_EQ(target, argb(128, 128, 0, 128));
}

// A width x height image of distinct opaque words, 1-based so that 0 means "not written".
std::vector<int32> numbered_image(int32 width, int32 height)
{
	std::vector<int32> image(width * height);
	for (int32 i = 0; i < width * height; i++)
		image[i] = (int32)argb(255, 0, i / 256, i % 256 + 1);
	return image;
}

int32 identity_kernel[] = {32768};

TEST(RotateFilters, TurnTheBandByAQuarterEachWay)
{
	// 3 wide, 2 high: a b c / d e f.
	std::vector<int32> image = numbered_image(3, 2);
	std::vector<int32> turned(3 * 2, 0);
	IPL::filter_1d_and_rotate_clockwise(image.data(), 3, turned.data(), 2, 0, 2, 0, 1,
		identity_kernel, 0);
	// Clockwise: d a / e b / f c.
	EXPECT_EQ(turned,
		(std::vector<int32>{image[3], image[0], image[4], image[1], image[5], image[2]}));

	std::vector<int32> back(3 * 2, 0);
	std::vector<int32> counter(3 * 2, 0);
	IPL::filter_1d_and_rotate_counterclockwise(image.data(), 3, counter.data(), 2, 0, 2, 0, 1,
		identity_kernel, 0);
	// Counterclockwise: c f / b e / a d.
	EXPECT_EQ(counter,
		(std::vector<int32>{image[2], image[5], image[1], image[4], image[0], image[3]}));

	// The pair brings every pixel home.
	IPL::filter_1d_and_rotate_counterclockwise(turned.data(), 2, back.data(), 3, 0, 1, 0, 2,
		identity_kernel, 0);
	EXPECT_EQ(back, image);
}

TEST(RotateFilters, OneRowFillsOneColumnAndOneColumnOneRow)
{
	std::vector<int32> image = numbered_image(4, 3);
	// Row 1 alone, clockwise: column 3 - 1 - 1 = 1 of a 4 x 3 target.
	std::vector<int32> turned(4 * 3, 0);
	IPL::filter_1d_and_rotate_clockwise(image.data() + 4, 4, turned.data(), 3, 0, 3, 1, 1,
		identity_kernel, 0);
	for (int32 x = 0; x < 4; x++) {
		for (int32 column = 0; column < 3; column++) {
			EXPECT_EQ(turned[x * 3 + column], column == 1 ? image[4 + x] : 0) << x << "," << column;
		}
	}
	// A band one column wide (right 0), counterclockwise: target row 0.
	std::vector<int32> single = {image[0], image[4], image[8]};
	std::vector<int32> rowOut(3, 0);
	IPL::filter_1d_and_rotate_counterclockwise(single.data(), 1, rowOut.data(), 3, 0, 0, 0, 2,
		identity_kernel, 0);
	EXPECT_EQ(rowOut, single);
}

TEST(RotateFilters, EdgesAreExtendedByRepetition)
{
	// One pixel with radius 2: five copies of it, so it is scaled by the weights' sum.
	int32 kernel[] = {3000, 5000, 8000, 5000, 3000};  // 24000 of 32768
	int32 pixel = (int32)argb(255, 200, 100, 50);
	int32 out = 0;
	IPL::filter_1d_and_rotate_clockwise(&pixel, 1, &out, 1, 0, 0, 0, 0, kernel + 2, 2);
	EXPECT_EQ((uint32)out, argb(186, 146, 73, 36));

	// A step 10 | 250 with a two-tap reach: the ends see their own value repeated.
	int32 row[] = {(int32)argb(255, 0, 0, 10), (int32)argb(255, 0, 0, 250)};
	int32 even[] = {6553, 6553, 6554, 6554, 6554};  // 32768
	int32 turned[2] = {0, 0};
	IPL::filter_1d_and_rotate_clockwise(row, 2, turned, 1, 0, 1, 0, 0, even + 2, 2);
	// Left: 10, 10, 10, 250, 250; right: 10, 10, 250, 250, 250.
	EXPECT_EQ((uint32)turned[0] & 0xFF,
		(uint32)((10 * 6553 + 10 * 6553 + 10 * 6554 + 250 * 6554 + 250 * 6554) >> 15));
	EXPECT_EQ((uint32)turned[1] & 0xFF,
		(uint32)((10 * 6553 + 10 * 6553 + 250 * 6554 + 250 * 6554 + 250 * 6554) >> 15));
}

TEST(FilterThreads, EachEntryRunsItsRoutineAndDeletesTheRecord)
{
	std::vector<int32> image = numbered_image(5, 4);
	int32 kernel[] = {8192, 16384, 8192};
	std::vector<int32> expected(5 * 4, 0);
	IPL::filter_1d_and_rotate_clockwise(image.data(), 5, expected.data(), 4, 0, 4, 0, 3, kernel + 1,
		1);
	std::vector<int32> expectedBack(5 * 4, 0);
	IPL::filter_1d_and_rotate_counterclockwise(expected.data(), 4, expectedBack.data(), 5, 0, 3, 0,
		4, kernel + 1, 1);

	std::vector<int32> turned(5 * 4, 0);
	std::vector<int32> back(5 * 4, 0);
	// Records deleted by the entries; the leak checker of the sanitizer build sees any left.
	thread_id first = spawn_thread(IPL::start_filter_1d_thread_clockwise, "filter_1d_thread",
		B_NORMAL_PRIORITY,
		new FilterThreadParameters{image.data(), 5, turned.data(), 4, 0, 4, 0, 3, kernel + 1, 1});
	ASSERT_GT(first, 0);
	resume_thread(first);
	status_t exitValue = -1;
	wait_for_thread(first, &exitValue);
	EXPECT_EQ(exitValue, 0);
	EXPECT_EQ(turned, expected);

	EXPECT_EQ(IPL::start_filter_1d_thread_counterclockwise(new FilterThreadParameters{turned.data(),
				  4, back.data(), 5, 0, 3, 0, 4, kernel + 1, 1}),
		0);
	EXPECT_EQ(back, expectedBack);
}

}  // namespace

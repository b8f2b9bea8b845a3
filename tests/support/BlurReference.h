// The Gaussian blur in its defining form, for comparison: every row filtered with its edge
// pixels repeated, then every column, through a plain 2-D array.
#ifndef TESTS_SUPPORT_BLUR_REFERENCE_H
#define TESTS_SUPPORT_BLUR_REFERENCE_H

#include <SupportDefs.h>

#include <vector>

namespace test {

// Filters each line (row or column) of a width x height image of pixel words with `kernel`
// (2R + 1 weights in 1/32768, the centre at index R).
std::vector<uint32> reference_blur(const std::vector<uint32>& image, int32 width, int32 height,
	const std::vector<int32>& kernel);

// One line filtered with `kernel`, its end pixels repeated beyond its ends.
std::vector<uint32> reference_filter_line(const std::vector<uint32>& line,
	const std::vector<int32>& kernel);

// A fixed, varied image: every byte value occurs, some pixels fully transparent.
std::vector<uint32> varied_image(int32 width, int32 height);

}  // namespace test

#endif

// The one-dimensional kernel of the Gaussian blur, in single precision and in fixed point.
#ifndef SUPPORT_GAUSSIAN_KERNEL_H
#define SUPPORT_GAUSSIAN_KERNEL_H

#include <SupportDefs.h>

#include <vector>

struct GaussianKernel {
	int32 radius = 0;            // extent R: taps run from -R to +R
	std::vector<float> weights;  // 2R + 1 normalised weights, summing to about 1
	std::vector<int32> fixed;    // the same in units of 1/32768, truncated (sum <= 32768)

	// The centre weight of the fixed-point kernel, as the filter engine addresses it.
	int32* FixedCentre() { return fixed.data() + radius; }
};

// The kernel for a blur of `radius` pixels (> 0): R = ceil(radius), weight i proportional to
// 0.004^((i / radius)^2). Radii whose extent exceeds 2^24 taps a side throw std::bad_alloc.
GaussianKernel make_gaussian_kernel(float radius);

#endif

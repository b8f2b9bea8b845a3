#include <GaussianKernel.h>

#include <cmath>
#include <new>

namespace {

// At distance radius from the centre the weight is this fraction of the centre weight.
const double kEdgeFraction = 0.004;
const double kFixedPointUnit = 32768.0;
// Wider kernels would overflow the engine's 32-bit buffer sizes; they are refused like an
// allocation that cannot be made.
const double kLargestExtent = 16777216.0;

}  // namespace

GaussianKernel make_gaussian_kernel(float radius)
{
	double extent = std::ceil((double)radius);
	if (!(extent <= kLargestExtent))
		throw std::bad_alloc();

	GaussianKernel kernel;
	kernel.radius = (int32)extent;
	int32 taps = 2 * kernel.radius + 1;
	kernel.weights.resize(taps);
	kernel.fixed.resize(taps);

	// The exponent's factor, held in single precision: w(i) = 2^(-a i^2).
	float a = (float)(-std::log(kEdgeFraction) / (std::log(2.0) * std::pow((double)radius, 2.0)));
	float sum = 0.0f;  // summed in single precision, in tap order
	for (int32 i = -kernel.radius; i <= kernel.radius; i++) {
		// The centre weight is 1 also when a tiny radius makes a infinite (inf * 0 is NaN).
		double exponent = i == 0 ? 0.0 : (double)(-a) * i * i;
		float weight = (float)std::pow(2.0, exponent);
		kernel.weights[i + kernel.radius] = weight;
		sum += weight;
	}
	for (int32 t = 0; t < taps; t++) {
		kernel.weights[t] = kernel.weights[t] / sum;  // single-precision quotient
		// Truncation keeps the fixed-point sum at or below 32768: the blur never brightens.
		kernel.fixed[t] = (int32)((double)kernel.weights[t] * kFixedPointUnit);
	}
	return kernel;
}

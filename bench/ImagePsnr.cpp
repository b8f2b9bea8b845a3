// The peak signal-to-noise ratio of one image against another of the same size, in decibels,
// over the red, green and blue samples (gray files count as three equal samples), for the
// whole-command comparison's quality column.
//
//   addon-image-psnr REFERENCE IMAGE
//
// Prints "inf" for identical pixels. Status 2 for wrong usage, 4 for an image that cannot be
// read or differs in size.
#include <ImageFile.h>

#include <cmath>
#include <cstdio>
#include <exception>

namespace {

const double kPeak = 255.0;

// The mean squared difference of the colour samples of two bitmaps of the same size.
double mean_squared_error(const BBitmap& a, const BBitmap& b)
{
	const uint8* p = static_cast<const uint8*>(a.Bits());
	const uint8* q = static_cast<const uint8*>(b.Bits());
	size_t length = a.BitsLength();
	double sum = 0;
	size_t count = 0;
	for (size_t i = 0; i < length; i++) {
		if (i % 4 == 3)  // alpha
			continue;
		double difference = (double)p[i] - (double)q[i];
		sum += difference * difference;
		count++;
	}
	return count == 0 ? 0 : sum / count;
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: addon-image-psnr REFERENCE IMAGE\n");
		return 2;
	}
	try {
		imageio::DecodedImage reference = imageio::read_image(argv[1]);
		imageio::DecodedImage image = imageio::read_image(argv[2]);
		if (reference.bitmap->Bounds() != image.bitmap->Bounds()) {
			std::fprintf(stderr, "%s and %s differ in size\n", argv[1], argv[2]);
			return 4;
		}
		double error = mean_squared_error(*reference.bitmap, *image.bitmap);
		if (error == 0)
			std::printf("inf\n");
		else
			std::printf("%.2f\n", 10 * std::log10(kPeak * kPeak / error));
	} catch (const std::exception& failure) {
		std::fprintf(stderr, "%s\n", failure.what());
		return 4;
	}
	return 0;
}

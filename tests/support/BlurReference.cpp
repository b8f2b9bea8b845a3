/*
 * Computes blurs by the plainest route, as expected values for faster code. Each output pixel is
 * one weighted sum over a line; the image form runs that over all rows into a second buffer, then
 * over the columns of that buffer. Rows must come first, since each pass truncates to bytes.
 */
#include "BlurReference.h"

#include <algorithm>

namespace {

uint32 filter_at(const std::vector<uint32>& line, int32 i, const std::vector<int32>& kernel)
{
	int32 radius = (int32)kernel.size() / 2;
	int32 last = (int32)line.size() - 1;
	int64 sums[4] = {0, 0, 0, 0};
	for (int32 j = -radius; j <= radius; j++) {
		// Clamping repeats the end pixels: at i = 0, taps -2 and -1 both read pixel 0.
		uint32 p = line[std::clamp(i + j, 0, last)];
		int64 w = kernel[j + radius];
		sums[3] += w * (p >> 24);
		// A transparent pixel's colour is left out and its weight is not made up for, so colours
		// near it darken.
		if ((p >> 24) != 0) {
			for (int32 c = 0; c < 3; c++)
				sums[c] += w * ((p >> (8 * c)) & 0xFF);
		}
	}
	uint32 word = 0;
	for (int32 c = 0; c < 4; c++)
		word |= (uint32)((sums[c] >> 15) & 0xFF) << (8 * c);
	return word;
}

}  // namespace

std::vector<uint32> test::reference_blur(const std::vector<uint32>& image, int32 width,
	int32 height, const std::vector<int32>& kernel)
{
	std::vector<uint32> rows(image.size());
	for (int32 y = 0; y < height; y++) {
		std::vector<uint32> line(image.begin() + y * width, image.begin() + (y + 1) * width);
		for (int32 x = 0; x < width; x++)
			rows[y * width + x] = filter_at(line, x, kernel);
	}
	std::vector<uint32> result(image.size());
	for (int32 x = 0; x < width; x++) {
		std::vector<uint32> line(height);
		for (int32 y = 0; y < height; y++)
			line[y] = rows[y * width + x];
		for (int32 y = 0; y < height; y++)
			result[y * width + x] = filter_at(line, y, kernel);
	}
	return result;
}

std::vector<uint32> test::reference_filter_line(const std::vector<uint32>& line,
	const std::vector<int32>& kernel)
{
	std::vector<uint32> result(line.size());
	for (int32 i = 0; i < (int32)line.size(); i++)
		result[i] = filter_at(line, i, kernel);
	return result;
}

std::vector<uint32> test::varied_image(int32 width, int32 height)
{
	std::vector<uint32> image(width * height);
	for (int32 i = 0; i < width * height; i++) {
		uint32 word = (uint32)i * 2654435761u ^ (uint32)(i >> 2) * 97u;
		// Setting bit 30 keeps alpha at 64 or more, so only pixels with i % 7 == 5 are
		// transparent.
		image[i] = i % 7 == 5 ? word & 0x00FFFFFF : word | 0x40000000;
	}
	return image;
}

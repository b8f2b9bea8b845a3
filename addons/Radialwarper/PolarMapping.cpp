#include "PolarMapping.h"

#include <cmath>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;
const double kQuarter = 0.25;

// Half the diagonal: the squares are taken in 64 bits, so they are exact for every width and
// height; the root is stored in single precision.
float half_diagonal(int32 width, int32 height)
{
	int64 widthSquared = (int64)width * width;
	int64 heightSquared = (int64)height * height;
	return (float)std::sqrt((double)widthSquared * kQuarter + (double)heightSquared * kQuarter);
}

}  // namespace

void polar_map(const uint32* layer, int32 width, int32 height, uint32* work)
{
	const int32 centreX = width / 2;
	const int32 centreY = height / 2;
	const float radius = half_diagonal(width, height);

	// The radius of each column, the same in every row.
	std::vector<double> distance(width);
	for (int32 j = 0; j < width; j++)
		distance[j] = radius * ((double)j / width);

	for (int32 i = 0; i < height; i++) {
		double turn = (double)(height - i - 1) / height;
		// The angle is rounded to single precision; cosine and sine are taken in double. They
		// depend on the row only.
		float angle = (float)(2 * kPi * turn);
		double cosine = std::cos((double)angle);
		double sine = std::sin((double)angle);
		uint32* target = work + (int64)i * width;
		for (int32 j = 0; j < width; j++) {
			// Truncated toward zero: a slightly negative coordinate lands on 0.
			int32 sourceX = (int32)(distance[j] * cosine + centreX);
			int32 sourceY = (int32)(distance[j] * sine + centreY);
			bool inside = sourceX >= 0 && sourceX < width && sourceY >= 0 && sourceY < height;
			target[j] =
				inside ? layer[(int64)(height - 1 - sourceY) * width + sourceX] : kOutsideLayerWord;
		}
	}
}

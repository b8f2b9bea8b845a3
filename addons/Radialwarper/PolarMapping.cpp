#include "PolarMapping.h"

#include <BandThreads.h>

#include <algorithm>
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

// The angle's cosine and sine of row i: the angle is rounded to single precision, cosine and
// sine are taken in double.
struct RowDirection {
	double cosine;
	double sine;
};

RowDirection row_direction(int32 i, int32 height)
{
	double turn = (double)(height - i - 1) / height;
	float angle = (float)(2 * kPi * turn);
	return RowDirection{std::cos((double)angle), std::sin((double)angle)};
}

// Rows are walked in blocks of a few rows and a run of columns (see polar_map).
const int32 kBlockRows = 64;
const int32 kBlockColumns = 64;

}  // namespace

int32 polar_map_threads(int32 height)
{
	return std::min(processor_count(), (height + kBlockRows - 1) / kBlockRows);
}

void polar_map(const uint32* layer, int32 width, int32 height, uint32* work, BandThreads& threads)
{
	const int32 centreX = width / 2;
	const int32 centreY = height / 2;
	const float radius = half_diagonal(width, height);

	// The radius of each column, the same in every row; the direction of each row, the same in
	// every column, is filled in by the block that holds the row.
	std::vector<double> distance(width);
	for (int32 j = 0; j < width; j++)
		distance[j] = radius * ((double)j / width);
	std::vector<RowDirection> directions(height);

	// Neighbouring rows are neighbouring rays, which read nearby source pixels: the work is
	// walked in blocks of a few rows and a run of columns, so that the source lines a block
	// reads are still cached when the next ray reads them. Every pixel is computed on its own,
	// so the order does not change a pixel.
	// Blocks of rows are independent, so they are shared among the threads.
	threads.Run((height + kBlockRows - 1) / kBlockRows, [&](int32 block) {
		int32 top = block * kBlockRows;
		int32 bottom = std::min(height, top + kBlockRows);
		for (int32 i = top; i < bottom; i++)
			directions[i] = row_direction(i, height);
		for (int32 left = 0; left < width; left += kBlockColumns) {
			int32 right = std::min(width, left + kBlockColumns);
			for (int32 i = top; i < bottom; i++) {
				const RowDirection direction = directions[i];
				uint32* target = work + (int64)i * width;
				for (int32 j = left; j < right; j++) {
					// Truncated toward zero: a slightly negative coordinate lands on 0.
					int32 sourceX = (int32)(distance[j] * direction.cosine + centreX);
					int32 sourceY = (int32)(distance[j] * direction.sine + centreY);
					bool inside =
						sourceX >= 0 && sourceX < width && sourceY >= 0 && sourceY < height;
					target[j] = inside ? layer[(int64)(height - 1 - sourceY) * width + sourceX]
									   : kOutsideLayerWord;
				}
			}
		}
	});
}

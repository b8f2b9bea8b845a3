#include <ColorDistanceMetric.h>

#include <cmath>
#include <memory>

namespace {

// Three squared byte differences sum to at most 3 * 255^2 = 195075.
const int32 kSqrtEntries = 3 * 65536;
const int32 kLargestDifference = 256;
const int32 kSqrEntries = 2 * kLargestDifference + 1;

}  // namespace

float* ColorDistanceMetric::sqrt_table = NULL;
int32* ColorDistanceMetric::sqr_table = NULL;
int32 ColorDistanceMetric::instance_counter = 0;
// The add-on image's one global constructor.
BLocker ColorDistanceMetric::ctr_dtr_locker("ColorDistanceMetric::ctr_dtr_locker");

ColorDistanceMetric::ColorDistanceMetric()
{
	BAutolock lock(ctr_dtr_locker);
	if (sqrt_table == NULL) {
		// Both tables are built before either is published, so a failed allocation leaves
		// nothing behind; the lock is released on the way out and the count not raised.
		std::unique_ptr<float[]> roots(new float[kSqrtEntries]);
		for (int32 i = 0; i < kSqrtEntries; i++)
			roots[i] = (float)std::sqrt((long double)i);  // extended precision, rounded once
		std::unique_ptr<int32[]> squares(new int32[kSqrEntries]);
		for (int32 j = 0; j < kSqrEntries; j++)
			squares[j] = (j - kLargestDifference) * (j - kLargestDifference);
		sqrt_table = roots.release();
		sqr_table = squares.release() + kLargestDifference;
	}
	instance_counter++;
}

ColorDistanceMetric::~ColorDistanceMetric()
{
	BAutolock lock(ctr_dtr_locker);
	instance_counter--;
	if (instance_counter == 0 && sqrt_table != NULL) {
		delete[] sqrt_table;
		sqrt_table = NULL;
		delete[](sqr_table - kLargestDifference);
		sqr_table = NULL;
	}
}

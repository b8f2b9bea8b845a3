// Constructors and destructors of the metric on several threads at once.
#include <ColorDistanceMetric.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Each thread keeps creating and dropping instances, so the shared count and tables are contended
// throughout. Failures are counted in the thread's own slot of `wrong`, which needs no lock, and
// checked after the joins.
TEST(ColorDistanceMetricRace, InstancesMadeAndDroppedOnManyThreadsStayConsistent)
{
	const int32 kThreads = 6;
	const int32 kRounds = 40;
	std::vector<std::thread> threads;
	std::vector<int32> wrong(kThreads, 0);
	for (int32 t = 0; t < kThreads; t++) {
		threads.emplace_back([t, &wrong] {
			for (int32 round = 0; round < kRounds; round++) {
				ColorDistanceMetric metric;
				// Lookups need no lock while this thread's own instance lives.
				if (metric.distance(3, 4, 0) != 5.0f || metric.distance(0, 0, 0) != 0.0f)
					wrong[t]++;
				// `second` comes and goes while `metric` lives, so its destructor must leave the
				// tables in place.
				if (round % 3 == 0) {
					std::unique_ptr<ColorDistanceMetric> second(new ColorDistanceMetric);
					if (second->distance(t, 0, 0) != (float)t)
						wrong[t]++;
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	for (int32 t = 0; t < kThreads; t++)
		EXPECT_EQ(wrong[t], 0) << "thread " << t;
	// With all threads joined no instance is left, so the count must be back at 0 and both tables
	// gone.
	EXPECT_EQ(ColorDistanceMetric::instance_counter, 0);
	EXPECT_EQ(ColorDistanceMetric::sqrt_table, nullptr);
	EXPECT_EQ(ColorDistanceMetric::sqr_table, nullptr);
}

}  // namespace

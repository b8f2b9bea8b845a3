// The distance metric's lookups, its shared tables' lifetime and its recovery from a failed
// allocation.
#include <ColorDistanceMetric.h>

#include "FailingAllocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <new>
#include <vector>

namespace {

using Metric = ColorDistanceMetric;

const size_t kSqrtEntries = 3 * 65536;
const size_t kSqrEntries = 513;

// Whether another thread could take the metric's lock right now.
bool lock_is_free()
{
	return std::async(std::launch::async, [] {
		if (Metric::ctr_dtr_locker.LockWithTimeout(0) != B_OK)
			return false;
		Metric::ctr_dtr_locker.Unlock();
		return true;
	}).get();
}

TEST(ColorDistanceMetric, DistancesToSinglePrecision)
{
	Metric metric;
	rgb_color black = {0, 0, 0, 255};
	rgb_color white = {255, 255, 255, 0};
	rgb_color grey = {128, 7, 200, 255};
	rgb_color near = {129, 7, 199, 10};
	EXPECT_EQ(metric.distance(grey, grey), 0.0f);
	EXPECT_EQ(metric.distance(black, white), 441.67294f);
	EXPECT_EQ(metric.distance(black, white), (float)std::sqrt(195075.0L));
	EXPECT_EQ(metric.distance(grey, near), 1.4142135f);
	// Pixel words: blue in the low byte, alpha ignored.
	EXPECT_EQ(metric.distance(0xFF000000u, 0x00FFFFFFu), 441.67294f);
	EXPECT_EQ(metric.distance(0x00000003u, 0xFF000400u), 5.0f);
	EXPECT_EQ(metric.distance(-255, 255, 0), (float)std::sqrt(130050.0L));
}

TEST(ColorDistanceMetric, TablesHoldRootsAndSquaresOverTheirWholeRange)
{
	Metric metric;
	EXPECT_EQ(Metric::sqr_table[-255], 65025);
	EXPECT_EQ(Metric::sqr_table[255], 65025);
	EXPECT_EQ(Metric::sqr_table[-256], 65536);
	EXPECT_EQ(Metric::sqr_table[256], 65536);
	EXPECT_EQ(Metric::sqr_table[0], 0);
	for (int32 i : {0, 1, 2, 195075, 196607})
		EXPECT_EQ(Metric::sqrt_table[i], (float)std::sqrt((long double)i)) << i;
}

TEST(ColorDistanceMetric, LastInstanceFreesTheTablesAndTheNextRebuildsThem)
{
	ASSERT_EQ(Metric::instance_counter, 0);
	EXPECT_EQ(Metric::sqrt_table, nullptr);
	EXPECT_STREQ(Metric::ctr_dtr_locker.Name(), "ColorDistanceMetric::ctr_dtr_locker");

	std::unique_ptr<Metric> first(new Metric);
	float* roots = Metric::sqrt_table;
	int32* squares = Metric::sqr_table;
	ASSERT_NE(roots, nullptr);
	std::vector<float> rootsBefore(roots, roots + kSqrtEntries);
	std::vector<int32> squaresBefore(squares - 256, squares - 256 + kSqrEntries);

	std::unique_ptr<Metric> second(new Metric);
	EXPECT_EQ(Metric::instance_counter, 2);
	EXPECT_EQ(Metric::sqrt_table, roots);  // shared, not rebuilt
	EXPECT_EQ(Metric::sqr_table, squares);
	first.reset();
	EXPECT_EQ(Metric::instance_counter, 1);
	EXPECT_EQ(Metric::sqrt_table, roots);
	second.reset();
	EXPECT_EQ(Metric::instance_counter, 0);
	EXPECT_EQ(Metric::sqrt_table, nullptr);
	EXPECT_EQ(Metric::sqr_table, nullptr);

	Metric again;
	ASSERT_NE(Metric::sqrt_table, nullptr);
	EXPECT_EQ(std::vector<float>(Metric::sqrt_table, Metric::sqrt_table + kSqrtEntries),
		rootsBefore);
	EXPECT_EQ(std::vector<int32>(Metric::sqr_table - 256, Metric::sqr_table - 256 + kSqrEntries),
		squaresBefore);
	EXPECT_TRUE(lock_is_free());
}

TEST(ColorDistanceMetric, FailedTableAllocationLeavesNoTraceBehind)
{
	ASSERT_EQ(Metric::instance_counter, 0);
	// Either table's allocation may fail; the first one's memory must not leak when the
	// second fails (the leak checker of the sanitizer build would see it).
	for (size_t bytes : {kSqrtEntries * sizeof(float), kSqrEntries * sizeof(int32)}) {
		SCOPED_TRACE(bytes);
		test::fail_next_array_allocation_of(bytes);
		EXPECT_THROW(Metric(), std::bad_alloc);
		test::fail_next_array_allocation_of(0);
		EXPECT_EQ(Metric::instance_counter, 0);
		EXPECT_EQ(Metric::sqrt_table, nullptr);
		EXPECT_EQ(Metric::sqr_table, nullptr);
		EXPECT_TRUE(lock_is_free());

		Metric working;
		EXPECT_EQ(Metric::instance_counter, 1);
		EXPECT_EQ(working.distance(3, 4, 0), 5.0f);
	}
	// With tables in place a further instance allocates nothing and so cannot fail.
	Metric holder;
	test::fail_next_array_allocation_of(kSqrtEntries * sizeof(float));
	Metric more;
	test::fail_next_array_allocation_of(0);
	EXPECT_EQ(Metric::instance_counter, 2);
}

}  // namespace

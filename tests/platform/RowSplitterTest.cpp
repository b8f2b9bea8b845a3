// The row splitter: the split of rows into bands, and passes over the bands on the standing
// threads (every band once, on any number of threads, nested and side by side, with thread
// starts failing, with a band that throws, and in a child of fork).
#include <OS.h>
#include <PlatformTesting.h>
#include <RowSplitter.h>

#include "TestCommon.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// How many times each band of a pass of `bands` on `threads` threads ran.
std::vector<int32> runs_of_bands(int32 bands, int32 threads)
{
	std::vector<std::atomic<int32>> runs(bands);
	run_split_bands(bands, threads, [&runs](int32 band) { runs[band]++; });
	return std::vector<int32>(runs.begin(), runs.end());
}

// Two bands that each wait for the other to have started: the pass ends only when two
// threads run it at once. False when that did not happen within a minute.
bool pass_meets_two_threads()
{
	std::mutex lock;
	std::condition_variable changed;
	int32 started = 0;
	bool met = true;
	run_split_bands(2, 2, [&](int32) {
		std::unique_lock<std::mutex> guard(lock);
		started++;
		changed.notify_all();
		if (!changed.wait_for(guard, std::chrono::minutes(1), [&] { return started == 2; }))
			met = false;
	});
	return met;
}

}  // namespace

TEST(RowSplitterTest, BandsCoverTheRowsOnceInNearlyEqualSizes)
{
	struct Case {
		int32 first, last, bands;
	};
	const Case cases[] = {{0, 0, 1}, {0, 9, 3}, {5, 104, 7}, {-3, 3, 7}, {0, 99, 64}, {0, 2, 5}};
	for (const Case& c : cases) {
		int32 rows = c.last - c.first + 1;
		EXPECT_EQ(split_row_band_start(c.first, c.last, c.bands, 0), c.first);
		EXPECT_EQ(split_row_band_start(c.first, c.last, c.bands, c.bands), c.last + 1);
		for (int32 band = 0; band < c.bands; band++) {
			int32 size = split_row_band_start(c.first, c.last, c.bands, band + 1)
				- split_row_band_start(c.first, c.last, c.bands, band);
			// The first rows % bands bands are a row longer.
			EXPECT_EQ(size, rows / c.bands + (band < rows % c.bands ? 1 : 0))
				<< c.first << ".." << c.last << " in " << c.bands << ", band " << band;
		}
	}
}

TEST(RowSplitterTest, BandCountFollowsTheRowsWithinItsLimits)
{
	EXPECT_EQ(split_row_band_count(0, 9, 16), 1);   // fewer rows than one band
	EXPECT_EQ(split_row_band_count(0, 63, 16), 4);  // whole bands only
	EXPECT_EQ(split_row_band_count(0, 99999, 16), kMostRowBands);
	EXPECT_EQ(split_row_band_count(0, 9, 0), 10);  // a band at least a row
	EXPECT_EQ(split_row_band_count(5, 4, 1), 1);   // no rows
}

TEST(RowSplitterTest, ThreadCountFollowsTheProcessorsForZero)
{
	EXPECT_EQ(split_thread_count(3), 3);
	platform_set_cpu_count(5);
	EXPECT_EQ(split_thread_count(0), 5);
	EXPECT_EQ(split_thread_count(-1), 5);
	platform_set_cpu_count(0);
	system_info info;
	get_system_info(&info);
	EXPECT_EQ(split_thread_count(0), info.cpu_count);
}

TEST(RowSplitterTest, EveryBandRunsOnceOnAnyNumberOfThreads)
{
	for (int32 threads : {1, 2, 3, 8, 64, 300}) {
		for (int32 bands : {0, 1, 2, 7, 64, 1000}) {
			std::vector<int32> runs = runs_of_bands(bands, threads);
			EXPECT_EQ(runs, std::vector<int32>(bands, 1)) << bands << " on " << threads;
		}
	}
}

TEST(RowSplitterTest, RowsAreSplitWhateverTheThreads)
{
	typedef std::vector<std::pair<int32, int32>> Bands;
	Bands alone, many;
	std::mutex lock;
	auto record = [&lock](Bands* into) {
		return [&lock, into](int32 top, int32 bottom) {
			std::lock_guard<std::mutex> guard(lock);
			into->push_back({top, bottom});
		};
	};
	run_split_rows(3, 2002, 1, 16, record(&alone));
	run_split_rows(3, 2002, 8, 16, record(&many));
	std::set<std::pair<int32, int32>> sorted(many.begin(), many.end());
	EXPECT_EQ(Bands(sorted.begin(), sorted.end()), alone);
	EXPECT_EQ(alone.front().first, 3);
	EXPECT_EQ(alone.back().second, 2002);
	EXPECT_EQ(alone.size(), (size_t)kMostRowBands);
}

TEST(RowSplitterTest, PassesInsideBandsAndFromSeveralThreadsAllFinish)
{
	std::atomic<int32> inner{0};
	run_split_bands(16, 8,
		[&inner](int32) { run_split_bands(16, 8, [&inner](int32) { inner++; }); });
	EXPECT_EQ(inner.load(), 16 * 16);

	std::atomic<int32> total{0};
	std::vector<std::thread> callers;
	for (int32 i = 0; i < 4; i++) {
		callers.emplace_back([&total] {
			for (int32 pass = 0; pass < 50; pass++)
				run_split_bands(32, 6, [&total](int32) { total++; });
		});
	}
	for (std::thread& caller : callers)
		caller.join();
	EXPECT_EQ(total.load(), 4 * 50 * 32);
}

TEST(RowSplitterTest, TheFirstFailureIsThrownOnceTheBandsBegunHaveReturned)
{
	std::atomic<int32> running{0}, leftRunning{-1};
	auto pass = [&] {
		run_split_bands(64, 8, [&](int32 band) {
			running++;
			if (band == 5) {
				running--;
				throw std::runtime_error("band 5");
			}
			std::this_thread::yield();
			running--;
		});
	};
	try {
		pass();
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& error) {
		leftRunning = running.load();
		EXPECT_STREQ(error.what(), "band 5");
	}
	EXPECT_EQ(leftRunning.load(), 0);
	// The threads are still there for the next pass.
	EXPECT_EQ(runs_of_bands(64, 8), std::vector<int32>(64, 1));
}

// The team is ended first, so that the pass starts its threads again under the failures.
TEST(RowSplitterTest, ThreadsThatCannotStartLeaveTheirBandsToTheOthers)
{
	for (int32 nth : {1, 2, 5, 7}) {
		platform_end_band_threads();
		platform_fail_thread_start(nth);
		EXPECT_EQ(runs_of_bands(100, 8), std::vector<int32>(100, 1)) << "start " << nth;
		platform_fail_thread_start(0);
	}
	platform_end_band_threads();
	platform_fail_next_spawns(100);
	std::set<pthread_t> threads;
	std::mutex lock;
	run_split_bands(100, 8, [&](int32) {
		std::lock_guard<std::mutex> guard(lock);
		threads.insert(pthread_self());
	});
	platform_fail_next_spawns(0);
	std::set<pthread_t> caller = {pthread_self()};
	EXPECT_EQ(threads, caller);  // all on the caller
}

TEST(RowSplitterTest, ThreadsStandBetweenPasses)
{
	ASSERT_TRUE(pass_meets_two_threads());
	// No thread can start now: the next pass runs on the one that stayed.
	platform_fail_next_spawns(100);
	bool met = pass_meets_two_threads();
	platform_fail_next_spawns(0);
	EXPECT_TRUE(met);
}

// A child of fork has none of the parent's threads: its passes start their own.
TEST(RowSplitterTest, AChildOfForkRunsItsPasses)
{
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "the sanitizers do not support threads started after fork";
	ASSERT_EQ(runs_of_bands(64, 8), std::vector<int32>(64, 1));  // the parent's team stands
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		bool every = runs_of_bands(64, 8) == std::vector<int32>(64, 1);
		bool met = pass_meets_two_threads();
		_exit(every && met ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The processor count: the affinity mask, control group quotas of both versions, and the
// failure hooks for thread starts and large bitmap buffers.
#include <Bitmap.h>
#include <OS.h>
#include <PlatformTesting.h>
#include <Processors.h>

#include "TestCommon.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <fstream>
#include <new>
#include <string>

namespace {

void write_file(const std::string& path, const std::string& text)
{
	// The temporary stream is destroyed at the end of the statement, so the text is flushed and
	// the file closed before anyone reads it.
	std::ofstream(path) << text;
}

void make_folders(const std::string& path)
{
	// Makes every leading part of the path in turn: "/a/b" gives "/", then "/a", and the call
	// after the loop makes "/a/b". Results are ignored, because folders that already exist are
	// expected.
	for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
		mkdir(path.substr(0, at).c_str(), 0755);
	mkdir(path.c_str(), 0755);
}

// The processors in the calling thread's affinity mask. Expectations are built on it so that the
// tests hold on machines of any size.
int32 allowed_processors()
{
	cpu_set_t set;
	CPU_ZERO(&set);
	sched_getaffinity(0, sizeof(set), &set);
	return CPU_COUNT(&set);
}

// Points available_processors() at a made-up control group tree while it lives.
class FakeCgroups {
public:
	FakeCgroups() : fList(fFolder.File("cgroup")) {}
	// The override is dropped in the destructor's body, which runs before the members, and with
	// them the folder it points into, are destroyed.
	~FakeCgroups() { platform_set_cgroup_files(nullptr, nullptr); }

	// Makes the process a member of `path` and sets the files under the root.
	void Use(const std::string& groups)
	{
		write_file(fList, groups);
		platform_set_cgroup_files(fFolder.File("root").c_str(), fList.c_str());
	}
	void Set(const std::string& relative, const std::string& text)
	{
		// `relative` must begin with a slash, as it is appended to the root as it stands. Cutting
		// at the last slash leaves the folders to make: "/job/cpu.max" needs "root/job".
		std::string path = fFolder.File("root") + relative;
		make_folders(path.substr(0, path.rfind('/')));
		write_file(path, text);
	}

private:
	// Must stay declared before `fList`, whose initializer asks it for a path.
	test::TempFolder fFolder;
	std::string fList;
};

}  // namespace

TEST(ProcessorsTest, AffinityMaskWithoutQuotaIsTheCount)
{
	FakeCgroups cgroups;
	// The process sits in the root group and no cpu.max was written, so there is no quota to
	// apply.
	cgroups.Use("0::/\n");
	EXPECT_EQ(available_processors(), allowed_processors());

	// One allowed processor, on this thread, counts as one.
	cpu_set_t saved, one;
	ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
	// Processor 0 may be missing from the mask, so look for the first one that is allowed.
	int32 first = 0;
	while (!CPU_ISSET(first, &saved))
		first++;
	CPU_ZERO(&one);
	CPU_SET(first, &one);
	ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
	int32 count = available_processors();
	// Restore the mask straight after the reading, as it would otherwise stay narrowed for
	// whatever this thread runs next.
	sched_setaffinity(0, sizeof(saved), &saved);
	EXPECT_EQ(count, 1);
}

TEST(ProcessorsTest, QuotasLimitTheCountRoundedUp)
{
	int32 allowed = allowed_processors();
	struct Case {
		const char* groups;
		const char* file;
		const char* text;
		int32 expected;  // 0: the affinity count
	};
	// The count is quota / period rounded up: 150000 / 100000 = 1.5 gives 2, and 50000 / 100000 =
	// 0.5 gives 1. The v1 case is 100000 over the 50000 written below, again 2. A quota of
	// 1000000000 / 1000 is a million processors, so the mask decides.
	const Case cases[] = {
		{"0::/\n", "/cpu.max", "150000 100000\n", 2},
		{"0::/\n", "/cpu.max", "50000 100000\n", 1},
		{"0::/\n", "/cpu.max", "max 100000\n", 0},
		{"0::/job/step\n", "/job/cpu.max", "100000 100000\n", 1},  // a parent's quota
		{"0::/job/step\n", "/job/step/cpu.max", "1000000000 1000\n", 0},
		{"2:cpu,cpuacct:/box\n", "/cpu,cpuacct/box/cpu.cfs_quota_us", "100000\n", 2},
		{"1:cpu:/box\n", "/cpu/box/cpu.cfs_quota_us", "-1\n", 0},
	};
	for (const Case& c : cases) {
		// A new tree for each case, so that no quota file of an earlier case is found.
		FakeCgroups cgroups;
		cgroups.Set(c.file, c.text);
		// A v1 quota, with a period of 50000 beside it.
		std::string file = c.file;
		size_t at = file.find("cpu.cfs_quota_us");
		if (at != std::string::npos)
			cgroups.Set(file.substr(0, at) + "cpu.cfs_period_us", "50000\n");
		cgroups.Use(c.groups);
		// A quota can only lower the count: with a single allowed processor, the cases that expect
		// 2 expect 1.
		int32 expected = c.expected == 0 ? allowed : std::min(allowed, c.expected);
		EXPECT_EQ(available_processors(), expected) << c.file << " " << c.text;
	}
}

TEST(ProcessorsTest, SystemInfoTakesTheAvailableCountUnlessOverridden)
{
	FakeCgroups cgroups;
	cgroups.Set("/cpu.max", "200000 100000\n");
	cgroups.Use("0::/\n");
	system_info info;
	ASSERT_EQ(get_system_info(&info), B_OK);
	EXPECT_EQ(info.cpu_count, std::min(allowed_processors(), 2));
	// The override beats both the mask and the quota of 200000 / 100000 = 2. Zero takes it away
	// again.
	platform_set_cpu_count(5);
	get_system_info(&info);
	platform_set_cpu_count(0);
	EXPECT_EQ(info.cpu_count, 5);
}

namespace {

int32 return_seven(void*)
{
	return 7;
}

}  // namespace

TEST(ThreadStartFailureTest, TheNthStartFailsAndTheOthersRun)
{
	// Starts are counted from here, so the second of the three spawns fails and the third is
	// unaffected.
	platform_fail_thread_start(2);
	thread_id first = spawn_thread(return_seven, "first", B_NORMAL_PRIORITY, nullptr);
	thread_id second = spawn_thread(return_seven, "second", B_NORMAL_PRIORITY, nullptr);
	thread_id third = spawn_thread(return_seven, "third", B_NORMAL_PRIORITY, nullptr);
	platform_fail_thread_start(0);
	EXPECT_GT(first, 0);
	EXPECT_EQ(second, B_NO_MORE_THREADS);
	EXPECT_GT(third, 0);
	// `second` holds an error code instead of a thread id, so there is nothing to resume.
	EXPECT_EQ(resume_thread(second), B_BAD_THREAD_ID);
	// Spawned threads stay suspended until resumed, so each must be resumed before waiting for its
	// exit value.
	for (thread_id thread : {first, third}) {
		status_t exitValue = 0;
		EXPECT_EQ(resume_thread(thread), B_OK);
		EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
		EXPECT_EQ(exitValue, 7);
	}
}

TEST(LargeAllocationFailureTest, TheNthLargeBufferFailsAndSmallOnesAreLeftAlone)
{
	// Rectangle edges are inclusive: 0 to 63 is 64 pixels, at 4 bytes each 64 * 64 * 4 = 16384
	// bytes, exactly the threshold. The 8 x 8 bitmap takes 256 bytes, so the second counted buffer
	// is that of `second`.
	const int64 smallest = 64 * 64 * 4;
	platform_fail_large_allocation(2, smallest);
	BBitmap small(BRect(0, 0, 7, 7), B_RGB32);  // below the size: not counted
	BBitmap first(BRect(0, 0, 63, 63), B_RGB32);
	bool threw = false;
	try {
		BBitmap second(BRect(0, 0, 63, 63), B_RGB32);
	} catch (const std::bad_alloc&) {
		threw = true;
	}
	BBitmap third(BRect(0, 0, 63, 63), B_RGB32);
	// Disarm before the checks, so that no later buffer is counted.
	platform_fail_large_allocation(0, 0);
	EXPECT_TRUE(threw);
	EXPECT_NE(small.Bits(), nullptr);
	EXPECT_NE(first.Bits(), nullptr);
	EXPECT_NE(third.Bits(), nullptr);
}

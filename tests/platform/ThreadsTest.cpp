// Kernel threads: spawning, waiting, passing data, the processor count; the parked system
// threads that spawned threads run on, and a process ending with them parked.
#include <Locker.h>
#include <OS.h>
#include <PlatformTesting.h>
#include <RowSplitter.h>

#include "TestCommon.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

int32 return_argument(void* data)
{
	return *static_cast<int32*>(data);
}

int32 echo_received(void*)
{
	thread_id sender;
	int32 value = 0;
	int32 code = receive_data(&sender, &value, sizeof(value));
	return code + value;
}

// What a thread saw of itself: its platform id and its system thread.
struct Seen {
	thread_id id = -1;
	pid_t task = -1;
};

int32 note_self(void* data)
{
	Seen* seen = static_cast<Seen*>(data);
	seen->id = find_thread(NULL);
	seen->task = (pid_t)syscall(SYS_gettid);
	return 0;
}

// The process's system threads now.
std::set<pid_t> tasks()
{
	std::set<pid_t> found;
	for (const std::string& name : test::folder_entries("/proc/self/task"))
		found.insert(std::atoi(name.c_str()));
	return found;
}

}  // namespace

TEST(ThreadsTest, SpawnResumeWait)
{
	int32 argument = 42;
	thread_id thread = spawn_thread(return_argument, "worker", B_NORMAL_PRIORITY, &argument);
	ASSERT_GT(thread, 0);
	EXPECT_EQ(resume_thread(thread), B_OK);
	status_t exitValue = 0;
	EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
	EXPECT_EQ(exitValue, 42);
	EXPECT_EQ(wait_for_thread(thread, &exitValue), B_BAD_THREAD_ID);
}

TEST(ThreadsTest, WaitStartsAThreadThatWasNotResumed)
{
	int32 argument = 7;
	thread_id thread = spawn_thread(return_argument, "lazy", B_NORMAL_PRIORITY, &argument);
	status_t exitValue = 0;
	EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
	EXPECT_EQ(exitValue, 7);
}

TEST(ThreadsTest, SendDataReachesTheThread)
{
	std::vector<thread_id> threads;
	for (int32 i = 0; i < 4; i++) {
		thread_id thread = spawn_thread(echo_received, "echo", B_NORMAL_PRIORITY, nullptr);
		ASSERT_EQ(resume_thread(thread), B_OK);
		ASSERT_EQ(send_data(thread, 100 * i, &i, sizeof(i)), B_OK);
		threads.push_back(thread);
	}
	for (int32 i = 0; i < 4; i++) {
		status_t exitValue = 0;
		ASSERT_EQ(wait_for_thread(threads[i], &exitValue), B_OK);
		EXPECT_EQ(exitValue, 101 * i);
	}
}

TEST(ThreadsTest, SendDataBeforeResumeIsKept)
{
	int32 value = 5;
	thread_id thread = spawn_thread(echo_received, "early", B_NORMAL_PRIORITY, nullptr);
	ASSERT_EQ(send_data(thread, 1, &value, sizeof(value)), B_OK);
	EXPECT_TRUE(has_data(thread));
	resume_thread(thread);
	status_t exitValue = 0;
	wait_for_thread(thread, &exitValue);
	EXPECT_EQ(exitValue, 6);
}

// A thread that was waited for leaves its system thread parked: the next one runs there, with
// an id of its own that it finds as its own.
TEST(ThreadsTest, AThreadRunsOnASystemThreadThatIsParked)
{
	Seen first, second;
	thread_id one = spawn_thread(note_self, "first", B_NORMAL_PRIORITY, &first);
	ASSERT_GT(one, 0);
	ASSERT_EQ(wait_for_thread(one, NULL), B_OK);
	std::set<pid_t> before = tasks();
	thread_id two = spawn_thread(note_self, "second", B_NORMAL_PRIORITY, &second);
	ASSERT_GT(two, 0);
	ASSERT_EQ(wait_for_thread(two, NULL), B_OK);
	EXPECT_NE(one, two);
	EXPECT_EQ(first.id, one);
	EXPECT_EQ(second.id, two);
	EXPECT_EQ(before.count(second.task), 1u) << "a new system thread";
}

// With threads parked and the passes' threads standing, exit() ends the process at once
// with its status.
TEST(ThreadsTest, AProcessWithParkedThreadsExits)
{
	if (test::kSanitizerBuild)
		GTEST_SKIP() << "the sanitizers do not support threads started after fork";
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		Seen seen;
		wait_for_thread(spawn_thread(note_self, "parked", B_NORMAL_PRIORITY, &seen), NULL);
		run_split_bands(16, 4, [](int32) {});
		std::exit(3);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
}

TEST(ThreadsTest, ProcessorCountCanBeSetForTests)
{
	system_info info;
	platform_set_cpu_count(7);
	ASSERT_EQ(get_system_info(&info), B_OK);
	EXPECT_EQ(info.cpu_count, 7);
	platform_set_cpu_count(0);
	get_system_info(&info);
	EXPECT_GE(info.cpu_count, 1);
}

TEST(LockerTest, RecursiveAndTimedOut)
{
	BLocker locker("test");
	ASSERT_TRUE(locker.Lock());
	ASSERT_TRUE(locker.Lock());
	EXPECT_EQ(locker.CountLocks(), 2);
	std::atomic<status_t> other{B_OK};
	std::thread([&] { other = locker.LockWithTimeout(0); }).join();
	EXPECT_EQ(other.load(), B_TIMED_OUT);
	locker.Unlock();
	locker.Unlock();
	std::thread([&] {
		other = locker.LockWithTimeout(0);
		locker.Unlock();
	}).join();
	EXPECT_EQ(other.load(), B_OK);
}

TEST(TimeTest, SnoozeWaitsAtLeastItsTime)
{
	bigtime_t start = system_time();
	snooze(2000);
	EXPECT_GE(system_time() - start, 2000);
}

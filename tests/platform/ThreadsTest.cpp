// Kernel threads: spawning, waiting, passing data, the processor count.
#include <Locker.h>
#include <OS.h>
#include <PlatformTesting.h>

#include <gtest/gtest.h>

#include <atomic>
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

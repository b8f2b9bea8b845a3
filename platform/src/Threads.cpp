// Kernel threads: a registry of thread records, each with a one-slot mailbox for send_data /
// receive_data, whose functions run on the platform's parked system threads.
#include <OS.h>
#include <PlatformTesting.h>
#include <Processors.h>

#include "ThreadsPrivate.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Mailbox {
	std::mutex mutex;
	std::condition_variable changed;
	bool full = false;
	int32 code = 0;
	thread_id sender = -1;
	std::vector<uint8> data;
};

struct ThreadRecord;

// The calling thread's record, or NULL. A plain pointer: a thread-local object with a
// destructor would have the C library allocate a record of it in each thread, and abort the
// process when that allocation fails.
thread_local ThreadRecord* tCurrent = nullptr;

struct ThreadRecord : platform::ParkedWork {
	thread_id id = -1;
	std::string name;
	thread_func func = nullptr;
	void* argument = nullptr;
	bool spawned = false;  // made by spawn_thread, as opposed to adopted on first use
	std::mutex stateMutex;
	std::condition_variable changed;
	bool started = false;   // resumed
	bool finished = false;  // its function has returned
	bool joined = false;    // waited for, or detached
	status_t exitValue = B_OK;
	Mailbox mailbox;

	// On the parked thread that took the record: waits for resume_thread and runs the
	// function.
	void Run() override
	{
		{
			std::unique_lock<std::mutex> guard(stateMutex);
			changed.wait(guard, [this] { return started; });
		}
		tCurrent = this;
		status_t value = func(argument);
		tCurrent = nullptr;
		std::lock_guard<std::mutex> guard(stateMutex);
		exitValue = value;
	}

	// Tells wait_for_thread, once the system thread is parked again.
	void Finish() override
	{
		std::lock_guard<std::mutex> guard(stateMutex);
		finished = true;
		changed.notify_all();
	}
};

class ThreadRegistry {
public:
	ThreadRegistry()
	{
		pthread_atfork([] { registry().fMutex.lock(); }, [] { registry().fMutex.unlock(); },
			[] { registry().fMutex.unlock(); });
	}

	std::shared_ptr<ThreadRecord> Add(std::shared_ptr<ThreadRecord> record)
	{
		std::lock_guard<std::mutex> guard(fMutex);
		record->id = fNextId++;
		fRecords[record->id] = record;
		return record;
	}

	std::shared_ptr<ThreadRecord> Find(thread_id id)
	{
		std::lock_guard<std::mutex> guard(fMutex);
		auto found = fRecords.find(id);
		return found != fRecords.end() ? found->second : nullptr;
	}

	void Remove(thread_id id)
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fRecords.erase(id);
	}

	static ThreadRegistry& registry()
	{
		// Never destroyed: threads may still look themselves up while the process exits.
		static ThreadRegistry* instance = new ThreadRegistry;
		return *instance;
	}

private:
	std::mutex fMutex;
	std::map<thread_id, std::shared_ptr<ThreadRecord>> fRecords;
	thread_id fNextId = 1;
};

ThreadRegistry& registry()
{
	return ThreadRegistry::registry();
}

// Threads the platform did not spawn are adopted on first use and leave the registry when
// they end, by a key's destructor (which, unlike a thread-local object's, needs no
// allocation). Without a key they stay registered.
void leave_registry(void* record)
{
	registry().Remove(static_cast<ThreadRecord*>(record)->id);
}

struct AdoptionKey {
	pthread_key_t key;
	bool made;
	AdoptionKey() { made = pthread_key_create(&key, leave_registry) == 0; }
};

ThreadRecord* current_record()
{
	if (tCurrent == nullptr) {
		static AdoptionKey adoption;
		std::shared_ptr<ThreadRecord> record = registry().Add(std::make_shared<ThreadRecord>());
		if (adoption.made)
			pthread_setspecific(adoption.key, record.get());
		tCurrent = record.get();
	}
	return tCurrent;
}

std::atomic<int32> sCpuCountOverride{0};
std::atomic<int32> sSpawnsToFail{0};
std::atomic<int32> sStartsBeforeFailure{0};  // 0: none fails; n: the nth start from now fails

// True when this spawn is one that a test asked to fail.
bool take_failed_spawn()
{
	int32 left = sSpawnsToFail.load();
	while (left > 0) {
		if (sSpawnsToFail.compare_exchange_weak(left, left - 1))
			return true;
	}
	return false;
}

// True when this is the thread start that a test asked to fail.
bool take_failed_start()
{
	int32 left = sStartsBeforeFailure.load();
	while (left > 0) {
		if (sStartsBeforeFailure.compare_exchange_weak(left, left - 1))
			return left == 1;
	}
	return false;
}

// Lets the record's thread run its function; until then it waits.
void start_locked(ThreadRecord& record)
{
	record.started = true;
	record.changed.notify_all();
}

}  // namespace

thread_id spawn_thread(thread_func func, const char* name, int32, void* data)
{
	if (func == nullptr)
		return B_BAD_VALUE;
	if (take_failed_spawn())
		return B_NO_MEMORY;
	if (take_failed_start())
		return B_NO_MORE_THREADS;
	std::shared_ptr<ThreadRecord> record;
	try {
		record = std::make_shared<ThreadRecord>();
		record->name = name != NULL ? name : "";
		record->func = func;
		record->argument = data;
		record->spawned = true;
		registry().Add(record);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	// A parked thread takes it at once and holds it until resume_thread, so that a system out
	// of threads or memory is reported here.
	status_t taken = platform::run_on_parked_thread(record);
	if (taken != B_OK) {
		registry().Remove(record->id);
		return taken;
	}
	return record->id;
}

status_t resume_thread(thread_id thread)
{
	std::shared_ptr<ThreadRecord> record = registry().Find(thread);
	if (record == nullptr || !record->spawned)
		return B_BAD_THREAD_ID;
	std::lock_guard<std::mutex> guard(record->stateMutex);
	if (!record->started)
		start_locked(*record);
	return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exitValue)
{
	std::shared_ptr<ThreadRecord> record = registry().Find(thread);
	if (record == nullptr || !record->spawned || record.get() == tCurrent)
		return B_BAD_THREAD_ID;
	status_t value;
	{
		std::unique_lock<std::mutex> guard(record->stateMutex);
		if (record->joined)
			return B_BAD_THREAD_ID;
		if (!record->started)
			start_locked(*record);
		record->joined = true;
		record->changed.wait(guard, [&record] { return record->finished; });
		value = record->exitValue;
	}
	if (exitValue != NULL)
		*exitValue = value;
	registry().Remove(thread);
	return B_OK;
}

thread_id find_thread(const char* name)
{
	if (name != NULL)
		return B_NAME_NOT_FOUND;
	return current_record()->id;
}

status_t send_data(thread_id thread, int32 code, const void* buffer, size_t bufferSize)
{
	std::shared_ptr<ThreadRecord> record = registry().Find(thread);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	thread_id sender = find_thread(NULL);
	Mailbox& box = record->mailbox;
	std::unique_lock<std::mutex> guard(box.mutex);
	box.changed.wait(guard, [&box] { return !box.full; });
	box.full = true;
	box.code = code;
	box.sender = sender;
	const uint8* bytes = static_cast<const uint8*>(buffer);
	box.data.assign(bytes, bytes + (buffer != nullptr ? bufferSize : 0));
	box.changed.notify_all();
	return B_OK;
}

int32 receive_data(thread_id* sender, void* buffer, size_t bufferSize)
{
	Mailbox& box = current_record()->mailbox;
	std::unique_lock<std::mutex> guard(box.mutex);
	box.changed.wait(guard, [&box] { return box.full; });
	if (buffer != nullptr)
		std::memcpy(buffer, box.data.data(), std::min(bufferSize, box.data.size()));
	if (sender != NULL)
		*sender = box.sender;
	int32 code = box.code;
	box.full = false;
	box.data.clear();
	box.changed.notify_all();
	return code;
}

bool has_data(thread_id thread)
{
	std::shared_ptr<ThreadRecord> record = registry().Find(thread);
	if (record == nullptr)
		return false;
	std::lock_guard<std::mutex> guard(record->mailbox.mutex);
	return record->mailbox.full;
}

void platform::detach_current_thread()
{
	ThreadRecord* record = tCurrent;
	if (record == nullptr || !record->spawned)
		return;
	{
		std::lock_guard<std::mutex> guard(record->stateMutex);
		if (record->joined)
			return;  // someone already waits for it
		record->joined = true;
	}
	// The parked thread that runs it keeps the record alive until its function returns.
	registry().Remove(record->id);
}

status_t get_system_info(system_info* info)
{
	if (info == NULL)
		return B_BAD_VALUE;
	int32 count = sCpuCountOverride.load();
	if (count <= 0)
		count = available_processors();
	info->cpu_count = count;
	return B_OK;
}

void platform_set_cpu_count(int32 count)
{
	sCpuCountOverride.store(std::max<int32>(0, count));
}

status_t snooze(bigtime_t microseconds)
{
	if (microseconds > 0)
		std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
	return B_OK;
}

bigtime_t system_time()
{
	using namespace std::chrono;
	return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void platform_fail_next_spawns(int32 count)
{
	sSpawnsToFail.store(std::max<int32>(0, count));
}

void platform_fail_thread_start(int32 nth)
{
	sStartsBeforeFailure.store(std::max<int32>(0, nth));
}

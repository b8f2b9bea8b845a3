// The standing team that runs the bands of passes. A pass takes idle team threads under the
// team's lock, hands each its place through the thread's own slot and wakes them as a tree
// (the caller one, each thread that starts two more), so that nobody pays for every wake-up;
// the bands are then taken from an atomic counter. The places not yet claimed when the
// caller's own bands run out are taken back, so that a thread which the system holds up never
// holds up the pass. Between passes a team thread watches its slot for a moment before it
// sleeps, so that the passes of one routine, which follow each other closely, find it awake.
#include "BandTeam.h"

#include <OS.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace platform {

namespace {

// The team's threads at most; a pass that asks for more runs on these.
const int32 kMostTeamThreads = 256;
const char* const kTeamThreadName = "band_thread";
// How long a team thread watches for its next pass before it sleeps, and for how much of it
// it spins rather than yields the processor.
const std::chrono::microseconds kWatchTime(500);
const std::chrono::microseconds kSpinTime(20);
// How long the caller watches for the last team thread of its pass before it sleeps.
const std::chrono::microseconds kSettleTime(100);
const int32 kPausesPerClockRead = 64;

// Tells the processor that this is a wait loop.
inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
	__builtin_ia32_pause();
#else
	std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Waits, without a lock or sleeping, until `done()` or `time` has passed; true when done.
template <typename Done>
bool watch(std::chrono::microseconds time, const Done& done)
{
	auto start = std::chrono::steady_clock::now();
	for (;;) {
		if (done())
			return true;
		auto waited = std::chrono::steady_clock::now() - start;
		if (waited >= time)
			return false;
		if (waited < kSpinTime) {
			for (int32 i = 0; i < kPausesPerClockRead; i++)
				pause();
		} else {
			std::this_thread::yield();
		}
	}
}

struct Pass;

// A team thread's slot, through which a pass hands it a place.
class Member {
public:
	enum State { kIdle, kHanded, kClaimed };

	// Gives the thread place `index` in `pass`; it runs it once woken (or at once, when it
	// is watching).
	void Hand(Pass* pass, int32 index)
	{
		std::lock_guard<std::mutex> guard(fLock);
		fPass = pass;
		fIndex = index;
		fState.store(kHanded, std::memory_order_release);
	}
	void Wake() { fHanded.notify_one(); }
	// Takes the place back when the thread has not claimed it yet; false when it has.
	bool TakeBack()
	{
		int32 handed = kHanded;
		return fState.compare_exchange_strong(handed, kIdle, std::memory_order_acq_rel);
	}
	// Makes the thread end once it is idle.
	void End()
	{
		{
			std::lock_guard<std::mutex> guard(fLock);
			fEnding = true;
		}
		fHanded.notify_one();
	}

	thread_id fThread = -1;
	Member* fNextIdle = nullptr;

	static int32 Entry(void* member)
	{
		static_cast<Member*>(member)->_Serve();
		return 0;
	}

private:
	void _Serve();
	// The pass of the place this thread claims; NULL when the team ends.
	Pass* _Claim();
	bool _TryClaim()
	{
		int32 handed = kHanded;
		return fState.compare_exchange_strong(handed, kClaimed, std::memory_order_acq_rel);
	}

	std::mutex fLock;
	std::condition_variable fHanded;
	std::atomic<int32> fState{kIdle};
	Pass* fPass = nullptr;  // written before fState becomes kHanded
	int32 fIndex = 0;
	bool fEnding = false;
};

// One call of run_team_pass, on the caller's stack.
struct Pass {
	split_band_func work = nullptr;
	void* data = nullptr;
	int32 bands = 0;
	std::atomic<int32> next{0};  // the next band to hand out
	std::atomic<bool> failed{false};
	// Members that have neither left nor had their place taken back.
	std::atomic<int32> active{0};
	std::mutex lock;  // guards failure and callerSleeps
	std::exception_ptr failure;
	std::condition_variable settled;
	bool callerSleeps = false;
	Member* members[kMostTeamThreads];
	int32 memberCount = 0;

	// Runs bands until none is left or one has failed.
	void RunBands()
	{
		while (!failed.load(std::memory_order_relaxed)) {
			int32 band = next.fetch_add(1, std::memory_order_relaxed);
			if (band >= bands)
				return;
			try {
				work(data, band);
			} catch (...) {
				Fail(std::current_exception());
			}
		}
	}

	void Fail(std::exception_ptr error)
	{
		std::lock_guard<std::mutex> guard(lock);
		if (failure == nullptr)
			failure = error;
		failed.store(true, std::memory_order_relaxed);
	}

	// A member is done with the pass: its last access to it.
	void Leave()
	{
		std::lock_guard<std::mutex> guard(lock);
		if (active.fetch_sub(1, std::memory_order_acq_rel) == 1 && callerSleeps)
			settled.notify_one();
	}

	// Wakes the members below place `index` in the tree of wake-ups: the caller wakes place 0,
	// and place i the places 2i + 1 and 2i + 2.
	void WakeBelow(int32 index)
	{
		for (int32 child = 2 * index + 1; child <= 2 * index + 2; child++) {
			if (child < memberCount)
				members[child]->Wake();
		}
	}

	// On the caller once the bands ran out: takes back the places not yet claimed and waits
	// until every member has left.
	void Settle()
	{
		for (int32 i = 0; i < memberCount; i++) {
			if (members[i]->TakeBack())
				active.fetch_sub(1, std::memory_order_relaxed);
		}
		auto left = [this] { return active.load(std::memory_order_acquire) == 0; };
		watch(kSettleTime, left);
		// Under the lock at the end even when the watch saw it: the last member may still be
		// inside Leave().
		std::unique_lock<std::mutex> guard(lock);
		callerSleeps = true;
		settled.wait(guard, left);
	}
};

void Member::_Serve()
{
	for (;;) {
		Pass* pass = _Claim();
		if (pass == nullptr)
			return;
		pass->WakeBelow(fIndex);
		pass->RunBands();
		// Idle before it leaves: once every member has left, the caller gives the places
		// back to the team.
		fState.store(kIdle, std::memory_order_release);
		pass->Leave();
	}
}

Pass* Member::_Claim()
{
	auto claimed = [this] {
		return fState.load(std::memory_order_acquire) == kHanded && _TryClaim();
	};
	if (watch(kWatchTime, claimed))
		return fPass;
	std::unique_lock<std::mutex> guard(fLock);
	for (;;) {
		if (_TryClaim())
			return fPass;
		if (fEnding)
			return nullptr;
		fHanded.wait(guard);
	}
}

class Team {
public:
	Team()
	{
		pthread_atfork([] { team().fLock.lock(); }, [] { team().fLock.unlock(); },
			[] { team()._ForgetInChild(); });
	}

	static Team& team()
	{
		// Never destroyed: its threads wait on their slots while the process exits.
		static Team* instance = new Team;
		return *instance;
	}

	// Starts team threads until there are `wanted`; fewer when the system cannot start them.
	void Grow(int32 wanted)
	{
		int32 missing;
		{
			std::lock_guard<std::mutex> guard(fLock);
			missing = std::min(wanted, kMostTeamThreads) - fCount - fStarting;
			if (missing <= 0)
				return;
			fStarting += missing;
		}
		Member* started[kMostTeamThreads];
		int32 count = 0;
		while (count < missing) {
			Member* member = new (std::nothrow) Member;
			if (member == nullptr)
				break;
			member->fThread =
				spawn_thread(Member::Entry, kTeamThreadName, B_NORMAL_PRIORITY, member);
			if (member->fThread < 0) {
				delete member;
				break;
			}
			resume_thread(member->fThread);
			started[count++] = member;
		}
		std::lock_guard<std::mutex> guard(fLock);
		fStarting -= missing;
		for (int32 i = 0; i < count; i++) {
			fAll[fCount++] = started[i];
			_PushIdle(started[i]);
		}
	}

	// Up to `wanted` idle members, taken out of the team into `members`; returns how many.
	int32 Take(int32 wanted, Member** members)
	{
		std::lock_guard<std::mutex> guard(fLock);
		int32 count = 0;
		while (count < wanted && fIdle != nullptr) {
			members[count++] = fIdle;
			fIdle = fIdle->fNextIdle;
		}
		return count;
	}

	void Give(Member* const* members, int32 count)
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (int32 i = 0; i < count; i++)
			_PushIdle(members[i]);
	}

	void End()
	{
		Member* all[kMostTeamThreads];
		int32 count;
		{
			std::lock_guard<std::mutex> guard(fLock);
			count = fCount;
			std::copy(fAll, fAll + count, all);
			fCount = 0;
			fIdle = nullptr;
		}
		for (int32 i = 0; i < count; i++)
			all[i]->End();
		for (int32 i = 0; i < count; i++) {
			wait_for_thread(all[i]->fThread, NULL);
			delete all[i];
		}
	}

private:
	void _PushIdle(Member* member)
	{
		member->fNextIdle = fIdle;
		fIdle = member;
	}

	// In the child of fork, which has none of the team's threads: the team starts empty
	// (the parent's members are left as they are).
	void _ForgetInChild()
	{
		fIdle = nullptr;
		fCount = 0;
		fStarting = 0;
		fLock.unlock();
	}

	std::mutex fLock;
	Member* fIdle = nullptr;
	Member* fAll[kMostTeamThreads];
	int32 fCount = 0;
	int32 fStarting = 0;  // being started by a caller
};

}  // namespace

void run_team_pass(int32 bands, int32 helpers, split_band_func work, void* data)
{
	Team& team = Team::team();
	helpers = std::min(helpers, kMostTeamThreads);
	team.Grow(helpers);
	Pass pass;
	pass.memberCount = team.Take(helpers, pass.members);
	if (pass.memberCount == 0) {
		for (int32 band = 0; band < bands; band++)
			work(data, band);
		return;
	}
	pass.work = work;
	pass.data = data;
	pass.bands = bands;
	pass.active.store(pass.memberCount, std::memory_order_relaxed);
	for (int32 i = 0; i < pass.memberCount; i++)
		pass.members[i]->Hand(&pass, i);
	pass.members[0]->Wake();
	pass.RunBands();
	pass.Settle();
	team.Give(pass.members, pass.memberCount);
	if (pass.failure != nullptr)
		std::rethrow_exception(pass.failure);
}

void end_team()
{
	Team::team().End();
}

}  // namespace platform

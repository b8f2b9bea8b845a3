// The scriptable mouse and keyboard: a current mouse state, a queue of states to be read one
// by one, and the modifier keys.
#include <InterfaceDefs.h>
#include <PlatformTesting.h>

#include "InputPrivate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct MouseState {
	BPoint where;
	uint32 buttons = 0;
};

class InputSource {
public:
	void Set(MouseState state)
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fQueue.clear();
		fCurrent = state;
	}

	void Queue(MouseState state)
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fQueue.push_back(state);
	}

	MouseState Read()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		if (fQueue.empty()) {
			fIdleReads++;
			fRead.notify_all();
		} else {
			fCurrent = fQueue.front();
			fQueue.pop_front();
		}
		return fCurrent;
	}

	bool WaitForIdleRead(bigtime_t timeout)
	{
		std::unique_lock<std::mutex> guard(fMutex);
		int64 wanted = fIdleReads + 1;
		return fRead.wait_for(guard, std::chrono::microseconds(timeout),
			[&] { return fIdleReads >= wanted; });
	}

private:
	std::mutex fMutex;
	std::condition_variable fRead;
	std::deque<MouseState> fQueue;
	MouseState fCurrent;
	int64 fIdleReads = 0;  // reads that found the queue empty
};

InputSource& input()
{
	// Never destroyed: a tracking thread may still read the mouse while the process exits.
	static InputSource* source = new InputSource;
	return *source;
}

std::atomic<uint32> sModifiers{0};

}  // namespace

void platform_set_mouse(BPoint where, uint32 buttons)
{
	input().Set(MouseState{where, buttons});
}

void platform_queue_mouse(BPoint where, uint32 buttons)
{
	input().Queue(MouseState{where, buttons});
}

bool platform_wait_for_mouse_reader(bigtime_t timeout)
{
	return input().WaitForIdleRead(timeout);
}

void platform_set_modifiers(uint32 modifiers)
{
	sModifiers.store(modifiers);
}

void platform_read_mouse(BPoint* where, uint32* buttons)
{
	MouseState state = input().Read();
	*where = state.where;
	*buttons = state.buttons;
}

uint32 modifiers()
{
	return sModifiers.load();
}

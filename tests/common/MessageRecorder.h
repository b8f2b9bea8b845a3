// A view that records the codes (and "value" fields) of the messages it receives in its
// window's thread, for tests of controls that send to a target.
#ifndef TESTS_MESSAGE_RECORDER_H
#define TESTS_MESSAGE_RECORDER_H

#include <Message.h>
#include <View.h>
#include <Window.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace test {

class MessageRecorder : public BView {
public:
	MessageRecorder() : BView(BRect(0, 0, 1, 1), "recorder", B_FOLLOW_NONE, 0) {}

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(fMutex);
		if (message->what == kFlush) {
			fFlushed++;
		} else {
			fCodes.push_back(message->what);
			fValues.push_back(message->GetInt32("value", -1));
		}
		fChanged.notify_all();
	}

	// The codes received once everything posted to the window before has been handled.
	std::vector<uint32> Flush()
	{
		int32 wanted;
		{
			std::lock_guard<std::mutex> guard(fMutex);
			wanted = fFlushed + 1;
		}
		Window()->PostMessage(kFlush, this);
		std::unique_lock<std::mutex> guard(fMutex);
		fChanged.wait(guard, [&] { return fFlushed >= wanted; });
		return fCodes;
	}

	// Waits (up to five seconds) until `code` has arrived; the codes received so far.
	std::vector<uint32> WaitFor(uint32 code)
	{
		std::unique_lock<std::mutex> guard(fMutex);
		fChanged.wait_for(guard, std::chrono::seconds(5), [&] {
			for (uint32 received : fCodes) {
				if (received == code)
					return true;
			}
			return false;
		});
		return fCodes;
	}

	// The "value" field of the last message received, -1 when it had none.
	int32 LastValue()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fValues.empty() ? -1 : fValues.back();
	}

	void Clear()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		fCodes.clear();
		fValues.clear();
	}

private:
	static const uint32 kFlush = 'Flsh';

	std::mutex fMutex;
	std::condition_variable fChanged;
	std::vector<uint32> fCodes;
	std::vector<int32> fValues;
	int32 fFlushed = 0;
};

}  // namespace test

#endif

// Loopers and windows run their own message thread; a status bar takes progress both as a
// posted message and as a direct call under a lock that never waits.
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <PlatformTesting.h>
#include <StatusBar.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

const uint32 kPing = 'Ping';

// Counts pings and hands the result to the waiting test thread. `thread` and `locked` are written
// before the promise is set, so a test may read them without a lock once the future is ready. A
// recorder serves one wait only, because a promise can be fulfilled once.
class Recorder : public BHandler {
public:
	Recorder() : BHandler("recorder") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kPing) {
			thread = find_thread(nullptr);
			locked = Looper()->IsLocked();
			count++;
			// Equality, not >=: with `expected` 1, a second ping makes the count 2 and leaves the
			// promise alone, where another set_value() would throw.
			if (count == expected)
				done.set_value();
		}
	}
	std::atomic<int32> count{0};
	int32 expected = 1;
	thread_id thread = -1;
	bool locked = false;
	std::promise<void> done;
};

// Waits until `window` has handled everything posted before.
void flush(BWindow* window)
{
	// A fresh handler for each call gives a fresh promise. Its ping joins the window's queue
	// behind the messages already posted there.
	Recorder* sync = new Recorder;
	window->Lock();
	window->AddHandler(sync);
	window->Unlock();
	window->PostMessage(kPing, sync);
	// The lock has to be free during this wait: the window's thread takes it to dispatch the ping,
	// so holding it here would deadlock.
	sync->done.get_future().wait();
	// The promise is set inside MessageReceived(), which runs under the window's lock. Taking that
	// lock waits until the handler has returned, and only then can it be removed and deleted.
	window->Lock();
	window->RemoveHandler(sync);
	window->Unlock();
	delete sync;
}

}  // namespace

TEST(LooperTest, MessagesRunOnTheLooperThreadLocked)
{
	BLooper* looper = new BLooper("test looper");
	Recorder recorder;
	looper->AddHandler(&recorder);
	thread_id thread = looper->Run();
	ASSERT_GT(thread, 0);
	// Run() leaves the calling thread without the lock, so the looper's own thread can take it to
	// dispatch.
	EXPECT_FALSE(looper->IsLocked());
	ASSERT_EQ(looper->PostMessage(kPing, &recorder), B_OK);
	recorder.done.get_future().wait();
	EXPECT_EQ(recorder.thread, thread);
	EXPECT_TRUE(recorder.locked);
	looper->Lock();
	// The recorder lives on this test's stack and is detached under the lock, after its
	// MessageReceived() has returned.
	looper->RemoveHandler(&recorder);
	// Quit() is called with the lock held and also deletes the looper, so the pointer is dead
	// afterwards and no delete follows.
	looper->Quit();
}

TEST(LooperTest, ForeignHandlerIsRefused)
{
	BLooper* looper = new BLooper("refusing");
	Recorder stranger;
	// `stranger` was never added to this looper, and the refusal comes back from the post itself.
	EXPECT_EQ(looper->PostMessage(kPing, &stranger), B_BAD_HANDLER);
	looper->Quit();  // never run: quits at once
}

TEST(LooperTest, LockWithTimeoutZeroFailsWhileAnotherThreadHoldsIt)
{
	BLooper* looper = new BLooper("busy");
	looper->Run();
	ASSERT_TRUE(looper->Lock());
	std::atomic<status_t> result{B_OK};
	// The attempt needs a second thread, since a looper's lock can be taken again by the thread
	// that holds it. The join keeps the lock held for the whole attempt.
	std::thread([&] { result = looper->LockWithTimeout(0); }).join();
	EXPECT_EQ(result.load(), B_TIMED_OUT);
	looper->Quit();
}

TEST(LooperTest, MessengerSendsABareCode)
{
	BLooper* looper = new BLooper("messenger target");
	Recorder recorder;
	looper->AddHandler(&recorder);
	looper->Run();
	BMessenger messenger(&recorder);
	ASSERT_TRUE(messenger.IsValid());
	EXPECT_EQ(messenger.SendMessage(kPing), B_OK);
	recorder.done.get_future().wait();
	looper->Lock();
	looper->RemoveHandler(&recorder);
	looper->Quit();
	EXPECT_NE(messenger.SendMessage(kPing), B_OK);  // the looper is gone
}

TEST(LooperTest, QuitRequestedMessageEndsTheLooper)
{
	BLooper* looper = new BLooper("self quitting");
	thread_id thread = looper->Run();
	ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);
	// The looper deletes itself on its own thread; a messenger then finds it gone.
	BMessenger messenger(nullptr, looper);
	// Quitting happens on the other thread some time after the post, so poll: at most 500 tries
	// with a pause of 1 ms, about half a second, ending at the first refused send.
	for (int32 i = 0; i < 500 && messenger.SendMessage(kPing) == B_OK; i++)
		snooze(1000);
	EXPECT_NE(messenger.SendMessage(kPing), B_OK);
	(void)thread;
}

// A looper whose thread cannot start refuses messages rather than queueing them for no one, so
// that a sender waiting for their answer is not left waiting; it can still be locked and quit.
TEST(LooperTest, LooperWithoutAThreadRefusesMessages)
{
	BLooper* looper = new BLooper("threadless");
	platform_fail_thread_start(1);
	thread_id thread = looper->Run();
	// Disarm at once, so that later thread starts are not affected.
	platform_fail_thread_start(0);
	EXPECT_LT(thread, 0);
	EXPECT_FALSE(looper->IsRunning());
	EXPECT_NE(looper->PostMessage(kPing), B_OK);
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}

TEST(StatusBarTest, ProgressFromAWorkerWhileTheWindowRuns)
{
	BWindow* window = new BWindow(BRect(0, 0, 100, 20), "progress", B_TITLED_WINDOW, 0);
	BStatusBar* bar = new BStatusBar(BRect(0, 0, 100, 20), "bar");
	window->AddChild(bar);
	window->Show();

	std::thread worker([window, bar] {
		for (int32 i = 0; i < 50; i++) {
			BMessage message(B_UPDATE_STATUS_BAR);
			message.AddFloat("delta", 0.0f);
			// Replacing overwrites the 0.0 added above, so each posted message moves the bar by
			// 1.0.
			message.ReplaceFloat("delta", 1.0f);
			window->PostMessage(&message, bar);
		}
		int32 direct = 0;
		while (direct < 50) {
			// Only a successful try counts, so the loop spins until exactly 50 direct updates were
			// made, however often the window's thread holds the lock.
			if (window->LockWithTimeout(0) == B_OK) {
				bar->Update(1.0f);
				window->Unlock();
				direct++;
			}
		}
	});
	worker.join();
	// The worker has been joined, so all 50 posted messages are queued ahead of the ping that
	// flush() waits for.
	flush(window);

	window->Lock();
	// 50 posted steps and 50 direct steps of 1.0 make 100.
	EXPECT_FLOAT_EQ(bar->CurrentValue(), 100.0f);
	EXPECT_EQ(bar->Window(), window);
	window->Quit();
}

TEST(StatusBarTest, UpdateClampsAndKeepsTexts)
{
	BStatusBar bar(BRect(0, 0, 10, 10), "bar", "label");
	bar.Update(60.0f, "text", "trailing");
	// 60 + 60 = 120 is cut to 100, and leaving out the texts keeps the earlier ones. Further down,
	// 100 - 500 = -400 is raised to 0.
	bar.Update(60.0f);
	EXPECT_FLOAT_EQ(bar.CurrentValue(), 100.0f);
	EXPECT_STREQ(bar.Text(), "text");
	EXPECT_STREQ(bar.TrailingText(), "trailing");
	bar.Update(-500.0f);
	EXPECT_FLOAT_EQ(bar.CurrentValue(), 0.0f);
	EXPECT_EQ(bar.Window(), nullptr);
}

TEST(ViewTest, TreeAttachOrderAndFind)
{
	struct Probe : BView {
		Probe(const char* name, std::string* log)
			: BView(BRect(0, 0, 10, 10), name, B_FOLLOW_NONE, 0),
			  log(log)
		{
		}
		void AttachedToWindow() override { *log += std::string("A:") + Name() + " "; }
		void AllAttached() override { *log += std::string("L:") + Name() + " "; }
		std::string* log;
	};
	std::string log;
	BWindow* window = new BWindow(BRect(0, 0, 100, 100), "tree", B_TITLED_WINDOW, 0);
	Probe* parent = new Probe("parent", &log);
	// The parent has no window yet, so no hook runs here. Both views are attached by the
	// AddChild() on the window: AttachedToWindow() goes from parent to child, AllAttached() from
	// child to parent.
	parent->AddChild(new Probe("child", &log));
	window->AddChild(parent);
	EXPECT_EQ(log, "A:parent A:child L:child L:parent ");
	EXPECT_NE(window->FindView("child"), nullptr);
	EXPECT_EQ(window->FindView("child")->Window(), window);
	EXPECT_EQ(window->FindView("child")->Parent(), parent);
	EXPECT_TRUE(parent->RemoveSelf());
	EXPECT_EQ(parent->Window(), nullptr);
	EXPECT_EQ(parent->ChildAt(0)->Window(), nullptr);
	// Once removed, the subtree belongs to the test again; deleting the parent deletes the child
	// with it.
	delete parent;
	window->Quit();
}

// Runs functions on a looper's thread, as its handlers run, and waits for them.
#ifndef HOST_LOOPER_TASKS_H
#define HOST_LOOPER_TASKS_H

#include <Handler.h>

#include <functional>

namespace host {

class LooperTasks : public BHandler {
public:
	LooperTasks();

	// Runs `task` on the thread of the looper this handler was added to, with the looper
	// locked, after every message posted to it before; waits until it has run. An exception
	// thrown by the task is thrown again here. False when the looper did not take the task
	// (no looper, or it is quitting). Never call it from the looper's own thread.
	bool Run(const std::function<void()>& task);

	void MessageReceived(BMessage* message) override;
};

}  // namespace host

#endif

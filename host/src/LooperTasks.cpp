/*
 * Runs a function on the looper's own thread while the caller waits: Run posts a pointer to a
 * stack-held Task, and MessageReceived calls the function and settles the promise that Run is
 * blocked on.
 */
#include <LooperTasks.h>

#include <Looper.h>
#include <Message.h>

#include <exception>
#include <future>

namespace host {

namespace {

const uint32 kRunTask = 'Task';

struct Task {
	const std::function<void()>* function;
	std::promise<void> done;
};

}  // namespace

LooperTasks::LooperTasks() : BHandler("tasks") {}

bool LooperTasks::Run(const std::function<void()>& function)
{
	BLooper* looper = Looper();
	if (looper == nullptr)
		return false;
	Task task{&function, {}};
	std::future<void> done = task.done.get_future();
	BMessage request(kRunTask);
	request.AddPointer("task", &task);
	if (looper->PostMessage(&request, this) != B_OK)
		return false;
	// Waiting keeps the task alive until the handler is finished with it. A caller on the looper's
	// thread, or holding its lock, would wait forever.
	done.get();  // rethrows what the task threw
	return true;
}

void LooperTasks::MessageReceived(BMessage* message)
{
	void* pointer = nullptr;
	if (message->what != kRunTask || message->FindPointer("task", &pointer) != B_OK) {
		BHandler::MessageReceived(message);
		return;
	}
	Task* task = static_cast<Task*>(pointer);
	try {
		(*task->function)();
		task->done.set_value();
	} catch (...) {
		task->done.set_exception(std::current_exception());
	}
}

}  // namespace host

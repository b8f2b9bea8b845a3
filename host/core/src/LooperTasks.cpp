#include <LooperTasks.h>

#include <HostErrors.h>
#include <PngFile.h>

#include <Looper.h>
#include <Message.h>

#include <exception>
#include <future>
#include <new>
#include <string>

namespace host {

namespace {

const uint32 kRunTask = 'Task';

struct Task {
	const std::function<void()>* function;
	std::promise<void> done;
	// Throws, on the caller's thread, an exception like the one the task threw.
	std::function<void()> rethrow;
};

// The exception being handled, as a function that throws a new one of its kind with its
// message. The host's errors are made anew on the caller's thread rather than shared with it:
// the C++ runtime's reference count of a shared exception object is invisible to the thread
// sanitizer, which then takes its release on the looper's thread for a race. Anything else is
// handed over as it is.
std::function<void()> rethrow_of_current()
{
	try {
		throw;
	} catch (const UsageError& error) {
		return [message = std::string(error.what())] { throw UsageError(message); };
	} catch (const RunError& error) {
		return [message = std::string(error.what())] { throw RunError(message); };
	} catch (const AddOnError& error) {
		return [message = std::string(error.what())] { throw AddOnError(message); };
	} catch (const imageio::ImageError& error) {
		return [message = std::string(error.what())] { throw imageio::ImageError(message); };
	} catch (const std::bad_alloc&) {
		return [] { throw std::bad_alloc(); };
	} catch (...) {
		return [exception = std::current_exception()] { std::rethrow_exception(exception); };
	}
}

}  // namespace

LooperTasks::LooperTasks() : BHandler("tasks") {}

bool LooperTasks::Run(const std::function<void()>& function)
{
	BLooper* looper = Looper();
	if (looper == nullptr)
		return false;
	Task task{&function, {}, {}};
	std::future<void> done = task.done.get_future();
	BMessage request(kRunTask);
	request.AddPointer("task", &task);
	if (looper->PostMessage(&request, this) != B_OK)
		return false;
	done.get();
	if (task.rethrow)
		task.rethrow();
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
	} catch (...) {
		task->rethrow = rethrow_of_current();
	}
	task->done.set_value();
}

}  // namespace host

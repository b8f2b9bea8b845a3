// The server's threads on the platform's spawn_thread.
#include <PlatformThread.h>

#include <memory>
#include <utility>

namespace host {

namespace {

int32 run_work(void* data)
{
	std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
	(*work)();
	return 0;
}

}  // namespace

PlatformThread::~PlatformThread()
{
	Join();
}

PlatformThread::PlatformThread(PlatformThread&& other) noexcept
	: fThread(std::exchange(other.fThread, -1))
{
}

PlatformThread& PlatformThread::operator=(PlatformThread&& other) noexcept
{
	if (this != &other) {
		// Waits for the thread this object already has; overwriting its id first would leave
		// nobody able to join it.
		Join();
		fThread = std::exchange(other.fThread, -1);
	}
	return *this;
}

bool PlatformThread::Start(const char* name, std::function<void()> work)
{
	if (fThread > 0)
		return false;
	auto owned = std::make_unique<std::function<void()>>(std::move(work));
	// The new thread stays suspended until resume_thread, so the id is stored and the ownership of
	// the work handed over before any of it runs. If spawning fails, `owned` still holds the work
	// and frees it here.
	thread_id thread = spawn_thread(run_work, name, B_NORMAL_PRIORITY, owned.get());
	if (thread < 0)
		return false;
	owned.release();  // the thread deletes it
	fThread = thread;
	resume_thread(thread);
	return true;
}

void PlatformThread::Join()
{
	if (fThread <= 0)
		return;
	wait_for_thread(fThread, nullptr);
	fThread = -1;
}

}  // namespace host

#include <Batch.h>
#include <BrowserServer.h>
#include <CommandLine.h>
#include <HostErrors.h>
#include <OS.h>
#include <OutputFile.h>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kShellSignalBase = 128;

// The ending signals that are not ignored: one the program was started with ignored (nohup,
// a background job) stays ignored.
sigset_t handled_signals()
{
	sigset_t signals;
	sigemptyset(&signals);
	for (int signal : kEndingSignals) {
		struct sigaction action;
		if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
			sigaddset(&signals, signal);
	}
	return signals;
}

// Takes the first ending signal, ends a batch's processes, removes the unfinished output and
// ends the process by the same signal with its default action, so the exit status is the usual
// 128 + its number. A running server is stopped instead, cleanly, ending its sessions; a
// signal after that ends the process.
void end_on_signal(sigset_t signals)
{
	int signal = 0;
	do {
		while (sigwait(&signals, &signal) != 0) {}
	} while (host::stop_running_server());
	host::end_batch_files(signal);
	imageio::abandon_unfinished_outputs();
	struct sigaction action = {};
	action.sa_handler = SIG_DFL;
	sigaction(signal, &action, nullptr);
	sigset_t one;
	sigemptyset(&one);
	sigaddset(&one, signal);
	pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
	raise(signal);
	_exit(kShellSignalBase + signal);
}

// The signals end_on_signal() takes, set before its thread starts.
sigset_t sEndingSignals;

int32 signal_thread(void*)
{
	end_on_signal(sEndingSignals);
	return 0;
}

// The stack of every thread the program starts.
const size_t kThreadStackBytes = 1 << 20;

}  // namespace

// The ending signals are blocked in every thread and taken by one thread of their own: the
// add-ons run threads of their own, and a handler could run on any of them, at any step of
// writing the output. A memory limit (ulimit -v) should count the image, not the processors:
// every thread allocates from one heap (the C library would give each worker an arena of its
// own, 64 MiB of address space apiece), and threads get stacks of kThreadStackBytes rather
// than the 8 MiB reserved by default, which their loops never come near.
int main(int argc, char** argv)
{
	mallopt(M_ARENA_MAX, 1);
	pthread_attr_t attributes;
	if (pthread_attr_init(&attributes) == 0) {
		pthread_attr_setstacksize(&attributes, kThreadStackBytes);
		pthread_setattr_default_np(&attributes);
		pthread_attr_destroy(&attributes);
	}
	sEndingSignals = handled_signals();
	pthread_sigmask(SIG_BLOCK, &sEndingSignals, nullptr);
	// A platform thread, so that a system out of threads is a line and a status; it runs
	// until the process ends.
	thread_id thread = spawn_thread(signal_thread, "ending signals", B_NORMAL_PRIORITY, nullptr);
	if (thread < 0) {
		std::fprintf(stderr, "addon-host: cannot start a thread: %s\n",
			thread == B_NO_MEMORY ? "out of memory" : "the system has no more threads");
		return host::kExitFailure;
	}
	resume_thread(thread);
	return host::run_command_line(argc, argv);
}

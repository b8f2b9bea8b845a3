// Running a band function over rows on several threads: a set of worker threads that stay
// alive across the passes of one routine, and the one-call form for a single pass. When the
// system cannot start a thread, its bands run on the threads that did start (or on the caller
// alone), so the result is the same for any number of threads as long as the bands write
// disjoint pixels.
#ifndef SUPPORT_BAND_THREADS_H
#define SUPPORT_BAND_THREADS_H

#include <OS.h>
#include <SupportDefs.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

// The number of processors the add-ons may use (get_system_info's count), at least 1.
int32 processor_count();

class BandThreads {
public:
	// Starts up to `threads` - 1 worker threads named `name`; the caller is the last thread of
	// every pass. Starts fewer when the system cannot start them.
	explicit BandThreads(int32 threads, const char* name = "band_thread");
	// Ends and waits for every worker that started.
	~BandThreads();
	BandThreads(const BandThreads&) = delete;
	BandThreads& operator=(const BandThreads&) = delete;

	// Calls `work(band)` once for each band 0 .. bands - 1, on the workers and the caller, and
	// returns when every call has returned. The first exception a call throws is thrown here
	// once all threads are done with the pass.
	void Run(int32 bands, const std::function<void(int32 band)>& work);

	// Splits rows first .. last into bands of at least `smallest_band` rows (their number
	// follows the rows only, never the threads) and calls `work(top, bottom)` for each band as
	// Run does.
	void RunRows(int32 first, int32 last, const std::function<void(int32 top, int32 bottom)>& work,
		int32 smallest_band = 16);

	// The threads that run a pass, the caller included.
	int32 Threads() const { return (int32)fWorkers.size() + 1; }

private:
	static int32 _WorkerEntry(void* data);
	void _Work();
	void _TakeBands();

	std::vector<thread_id> fWorkers;
	std::mutex fLock;
	std::condition_variable fChanged;
	const std::function<void(int32)>* fWork = nullptr;
	int32 fBands = 0;
	int32 fNextBand = 0;     // the next band to hand out, under fLock
	uint64 fGeneration = 0;  // counts passes; a worker runs each one once
	int32 fFinished = 0;     // workers done with the current pass
	bool fStopping = false;
	std::exception_ptr fFailure;
};

// Rows first .. last split into `bands` bands of nearly equal size (the first ones a row
// longer): band b is rows band_first_row(...) .. band_first_row(..., b + 1) - 1.
int32 band_first_row(int32 first, int32 last, int32 bands, int32 band);

// Splits rows first .. last into bands and calls `work(top, bottom)` for each, on up to
// `threads` threads (see BandThreads). Bands are at least `smallest_band` rows, so that a
// small image is not spread thinly; the bands do not depend on how many threads start.
void run_row_bands(int32 first, int32 last, int32 threads,
	const std::function<void(int32 top, int32 bottom)>& work, int32 smallest_band = 16);

// Splits the items 0 .. count - 1 (the words of a bitmap, say) into runs of `run_length` and
// calls `work(begin, end)` for the items begin .. end - 1 of consecutive runs, on up to
// `threads` threads as run_row_bands does.
void run_item_runs(int64 count, int32 threads,
	const std::function<void(int64 begin, int64 end)>& work, int32 run_length = 1 << 16);

#endif

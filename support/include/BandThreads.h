// Running a band function over rows on several threads: the add-ons' form of the platform's
// row splitter (RowSplitter.h). The threads are the process's standing ones, kept between
// calls; when the system cannot start one, its bands run on the threads that did start (or on
// the caller alone), so the result is the same for any number of threads as long as the bands
// write disjoint pixels.
#ifndef SUPPORT_BAND_THREADS_H
#define SUPPORT_BAND_THREADS_H

#include <SupportDefs.h>

#include <functional>

// The number of processors the add-ons may use (get_system_info's count), at least 1.
int32 processor_count();

// The threads of the passes of one routine.
class BandThreads {
public:
	// Passes on up to `threads` threads, the caller included. The threads are shared by every
	// pass of the process, so `name` labels nothing; it is kept for the callers' shape.
	explicit BandThreads(int32 threads, const char* name = "band_thread");
	BandThreads(const BandThreads&) = delete;
	BandThreads& operator=(const BandThreads&) = delete;

	// Calls `work(band)` once for each band 0 .. bands - 1, on the threads and the caller, and
	// returns when every call has returned. The first exception a call throws is thrown here
	// once the calls already begun are done; the bands not begun by then are not run.
	void Run(int32 bands, const std::function<void(int32 band)>& work);

	// Splits rows first .. last into bands of at least `smallest_band` rows (their number
	// follows the rows only, never the threads) and calls `work(top, bottom)` for each band as
	// Run does.
	void RunRows(int32 first, int32 last, const std::function<void(int32 top, int32 bottom)>& work,
		int32 smallest_band = 16);

	// The threads that a pass may use, the caller included.
	int32 Threads() const { return fThreads; }

private:
	int32 fThreads;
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
	const std::function<void(int64 begin, int64 end)>& work, int32 run_length = 1 << 14);

#endif

// The add-ons' passes over bands of rows, on the platform's row splitter and its standing
// threads.
#include <BandThreads.h>

#include <OS.h>
#include <RowSplitter.h>

#include <algorithm>

int32 processor_count()
{
	return split_thread_count(0);
}

// Counts below 1 become 1 here, so Run and RunRows hand the splitter a positive thread count.
BandThreads::BandThreads(int32 threads, const char*) : fThreads(std::max<int32>(1, threads)) {}

void BandThreads::Run(int32 bands, const std::function<void(int32)>& work)
{
	run_split_bands(bands, fThreads, work);
}

void BandThreads::RunRows(int32 first, int32 last, const std::function<void(int32, int32)>& work,
	int32 smallest_band)
{
	run_split_rows(first, last, fThreads, smallest_band, work);
}

int32 band_first_row(int32 first, int32 last, int32 bands, int32 band)
{
	return split_row_band_start(first, last, bands, band);
}

void run_row_bands(int32 first, int32 last, int32 threads,
	const std::function<void(int32, int32)>& work, int32 smallest_band)
{
	run_split_rows(first, last, std::max<int32>(1, threads), smallest_band, work);
}

void run_item_runs(int64 count, int32 threads, const std::function<void(int64, int64)>& work,
	int32 run_length)
{
	if (count <= 0)
		return;
	// With count 10 and run_length 4 there are 3 runs, covering items 0 to 3, 4 to 7 and 8 to 9.
	int64 length = std::max<int32>(1, run_length);
	int64 runs = (count + length - 1) / length;
	// Runs are passed on as 32-bit row numbers, so a count needing more runs than that gets longer
	// runs instead, overriding run_length.
	if (runs > INT32_MAX) {
		length = (count + INT32_MAX - 1) / INT32_MAX;
		runs = (count + length - 1) / length;
	}
	run_row_bands(
		0, (int32)(runs - 1), threads,
		[&](int32 first, int32 last) {
			// Rows arrive with `last` included, while work gets an excluded end, hence the + 1,
			// widened first so it cannot overflow. The minimum cuts a short final run at count.
			work(first * length, std::min(count, ((int64)last + 1) * length));
		},
		1);
}

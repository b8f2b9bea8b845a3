// The split of rows into bands, and passes over the bands on the standing team of threads
// (BandTeam.cpp).
#include <OS.h>
#include <PlatformTesting.h>
#include <RowSplitter.h>

#include "BandTeam.h"

#include <algorithm>

int32 split_row_band_start(int32 first, int32 last, int32 bands, int32 band)
{
	// 64 bits, as the row count can exceed int32.
	int64 rows = std::max<int64>(0, (int64)last - first + 1);
	int64 size = rows / bands, longer = rows % bands;
	// The first `longer` bands take one extra row: rows 0 to 9 in 3 bands start at 0, 4 and 7, and
	// band 3 gives 10, the end.
	return (int32)(first + band * size + std::min<int64>(band, longer));
}

int32 split_row_band_count(int32 first, int32 last, int32 smallest)
{
	int64 rows = (int64)last - first + 1;
	// Rounds down so that bands do not fall below `smallest`: 100 rows at 30 make 3 bands.
	return (int32)std::clamp<int64>(rows / std::max<int32>(1, smallest), 1, kMostRowBands);
}

int32 split_thread_count(int32 threads)
{
	if (threads > 0)
		return threads;
	system_info info;
	if (get_system_info(&info) != B_OK)
		return 1;
	return std::max<int32>(1, info.cpu_count);
}

void run_split_bands(int32 bands, int32 threads, split_band_func work, void* data)
{
	if (bands <= 0)
		return;
	int32 helpers = std::min(split_thread_count(threads), bands) - 1;
	// With one thread or one band the caller does all the work itself.
	if (helpers <= 0) {
		for (int32 band = 0; band < bands; band++)
			work(data, band);
		return;
	}
	platform::run_team_pass(bands, helpers, work, data);
}

void platform_end_band_threads()
{
	platform::end_team();
}

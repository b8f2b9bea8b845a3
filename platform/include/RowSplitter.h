// Splitting rows into bands and running the bands on several threads: one split for the
// add-ons' passes, the image writer and the Python module. The bands follow the rows only,
// never the threads, so that bands which write disjoint pixels give the same result for any
// number of threads. The threads are the process's standing ones, started when a pass first
// needs them and kept between passes; a thread that cannot be started leaves its bands to the
// threads that did start and to the caller, who always runs bands too.
#ifndef _ROW_SPLITTER_H
#define _ROW_SPLITTER_H

#include <SupportDefs.h>

// The most bands split_row_band_count() gives: a few per thread even out bands of unequal
// cost.
const int32 kMostRowBands = 64;

// The first row of band `band` (0 .. bands) when rows first .. last are split into `bands`
// bands of nearly equal size, the first ones a row longer: band b is rows
// split_row_band_start(..., b) .. split_row_band_start(..., b + 1) - 1.
_EXPORT int32 split_row_band_start(int32 first, int32 last, int32 bands, int32 band);

// How many bands rows first .. last make when each band has at least `smallest` rows: 1 to
// kMostRowBands.
_EXPORT int32 split_row_band_count(int32 first, int32 last, int32 smallest);

// The threads a pass asked for `threads` uses, the caller included: `threads` itself, or for 0
// (or less) one per processor that get_system_info() reports.
_EXPORT int32 split_thread_count(int32 threads);

typedef void (*split_band_func)(void* data, int32 band);

// Calls `work(data, band)` once for each band 0 .. bands - 1, on up to `threads` threads (see
// split_thread_count) of which the caller is one, and returns when every call has returned.
// Passes from several threads, and passes started inside a band, share the standing threads.
// The first exception a call throws is thrown here once the calls already begun have
// returned; the bands not begun by then are not run.
_EXPORT void run_split_bands(int32 bands, int32 threads, split_band_func work, void* data);

// run_split_bands with a callable `work(int32 band)`.
template <typename Work>
void run_split_bands(int32 bands, int32 threads, const Work& work)
{
	run_split_bands(
		bands, threads, [](void* data, int32 band) { (*static_cast<const Work*>(data))(band); },
		const_cast<void*>(static_cast<const void*>(&work)));
}

// Splits rows first .. last into bands of at least `smallest` rows and calls
// `work(int32 top, int32 bottom)` for each band's rows, as run_split_bands does.
template <typename Work>
void run_split_rows(int32 first, int32 last, int32 threads, int32 smallest, const Work& work)
{
	if (last < first)
		return;
	int32 bands = split_row_band_count(first, last, smallest);
	run_split_bands(bands, threads, [&](int32 band) {
		int32 top = split_row_band_start(first, last, bands, band);
		int32 bottom = split_row_band_start(first, last, bands, band + 1) - 1;
		if (bottom >= top)
			work(top, bottom);
	});
}

#endif

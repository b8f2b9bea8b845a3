// The process's standing team of threads that run the bands of passes (RowSplitter.h).
#ifndef PLATFORM_BAND_TEAM_H
#define PLATFORM_BAND_TEAM_H

#include <RowSplitter.h>

namespace platform {

// Calls `work(data, band)` for each band 0 .. bands - 1 on the caller and up to `helpers`
// idle team threads (started when the team has fewer), and returns when every call has
// returned; the first exception a call threw is thrown again.
void run_team_pass(int32 bands, int32 helpers, split_band_func work, void* data);

// Ends every team thread and waits for each; the next pass starts them again.
void end_team();

}  // namespace platform

#endif

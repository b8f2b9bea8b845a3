// Splitting a band of rows among worker threads.
#ifndef CONTOURER_ROW_SHARE_H
#define CONTOURER_ROW_SHARE_H

#include <SupportDefs.h>

// Rows first ... last, both included; empty when last < first.
struct RowShare {
	int32 first;
	int32 last;

	bool IsEmpty() const { return last < first; }
};

// The rows of worker `index` (0 ... count - 1) among `count` workers over rows top ... bottom.
// Worker i starts at top + trunc(i × ((bottom − top) / count)) and ends just before the next
// worker's first row; the last worker ends at bottom. Together the shares cover every row
// exactly once, so no row is left out and no two workers write the same row. With more
// workers than rows some shares are empty.
RowShare row_share(int32 top, int32 bottom, int32 index, int32 count);

#endif

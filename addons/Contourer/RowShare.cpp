#include "RowShare.h"

namespace {

int32 first_row_of(int32 top, int32 bottom, int32 index, int32 count)
{
	// The share's length in floating point, the start truncated.
	return top + (int32)(index * ((double)(bottom - top) / count));
}

}  // namespace

RowShare row_share(int32 top, int32 bottom, int32 index, int32 count)
{
	RowShare share;
	share.first = first_row_of(top, bottom, index, count);
	share.last = index == count - 1 ? bottom : first_row_of(top, bottom, index + 1, count) - 1;
	return share;
}

#include "BandRows.h"

#include <algorithm>
#include <cstring>

BandRows::BandRows(const LayerWords& layer, const LayerArea& area, int32 workers)
	: layer(layer),
	  area(area),
	  workers(workers),
	  framed_width(layer.width + 2),
	  slot_of(new int32[workers])
{
	int32 slots = 0;
	for (int32 i = 0; i < workers; i++) {
		slot_of[i] = share(i).IsEmpty() ? -1 : slots;
		if (slot_of[i] >= 0)
			slots += kRowsPerWorker;
	}
	// Left uninitialised: only the copied columns of each row are ever read, and pages the
	// copies do not reach are never touched.
	saved.reset(new uint32[(size_t)slots * framed_width]);
	for (int32 i = 0; i < workers; i++) {
		RowShare rows = share(i);
		if (rows.IsEmpty())
			continue;
		copy_framed(rows.first - 1, saved_row(i, kAbove));
		copy_framed(rows.last + 1, saved_row(i, kBelow));
	}
}

RowShare BandRows::share(int32 index) const
{
	return row_share(area.top, area.bottom, index, workers);
}

uint32* BandRows::saved_row(int32 index, int32 which) const
{
	return saved.get() + (size_t)(slot_of[index] + which) * framed_width;
}

void BandRows::copy_framed(int32 y, uint32* framed) const
{
	const uint32* source = layer.row(std::clamp(y, 0, layer.height - 1));
	// Frame column k holds layer column k − 1; the area's columns and one beyond each side.
	int32 first = area.left;
	int32 last = area.right + 2;
	if (first == 0) {
		framed[0] = source[0];
		first = 1;
	}
	if (last == layer.width + 1) {
		framed[last] = source[layer.width - 1];
		last--;
	}
	std::memcpy(framed + first, source + first - 1, (size_t)(last - first + 1) * 4);
}

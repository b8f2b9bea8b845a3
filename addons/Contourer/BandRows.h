// The original rows the workers read while they filter their shares of the layer in place.
// A 3 × 3 kernel at row y reads rows y − 1, y and y + 1 as they were before any was written.
// Inside its share a worker keeps a ring of three original rows, each copied from the layer
// just before it is overwritten; the rows just outside each share are saved for every worker
// before any of them writes, since a neighbouring worker may write them first. Every saved row
// is framed as the kernels read it: the layer's column x at x + 1, with the edge column
// repeated on each side, and rows beyond the layer repeat its top or bottom row.
#ifndef CONTOURER_BAND_ROWS_H
#define CONTOURER_BAND_ROWS_H

#include "EdgeKernel.h"
#include "RowShare.h"

#include <SupportDefs.h>

#include <memory>

// The layer's pixel words as the workers read and write them.
struct LayerWords {
	uint32* words;
	int32 stride;  // words per row
	int32 width;
	int32 height;

	uint32* row(int32 y) const { return words + (int64)y * stride; }
};

// Columns left ... right and rows top ... bottom of the layer, all included.
struct LayerArea {
	int32 left;
	int32 right;
	int32 top;
	int32 bottom;
};

class BandRows {
public:
	// Splits the area's rows among `workers` (as row_share does) and saves the original rows
	// just above and below every share that has rows. Only the area's columns and one beyond
	// each side are copied. Call before any worker writes the layer.
	BandRows(const LayerWords& layer, const LayerArea& area, int32 workers);

	BandRows(const BandRows&) = delete;
	BandRows& operator=(const BandRows&) = delete;

	RowShare share(int32 index) const;
	const LayerArea& area_filtered() const { return area; }

	// Calls `filter(y, rows)` for every row y of worker `index`'s share, top to bottom, where
	// `rows` are the original rows y − 1, y and y + 1; `filter` may overwrite layer row y.
	// Workers with different indices may walk at once.
	template <class Filter>
	void walk(int32 index, Filter filter) const;

private:
	// The saved rows: per worker with rows, the row above its share, the row below it and its
	// ring of three.
	static const int32 kRowsPerWorker = 5;
	static const int32 kAbove = 0;
	static const int32 kBelow = 1;
	static const int32 kRing = 2;
	static const int32 kRingLength = 3;

	uint32* saved_row(int32 index, int32 which) const;
	// Copies layer row `y` (kept within the layer) into the framed row `framed`.
	void copy_framed(int32 y, uint32* framed) const;

	LayerWords layer;
	LayerArea area;
	int32 workers;
	int32 framed_width;  // words per saved row: the layer's width + 2
	// Where worker i's saved rows start, in rows of `framed_width` words; −1 for no rows.
	std::unique_ptr<int32[]> slot_of;
	std::unique_ptr<uint32[]> saved;
};

template <class Filter>
void BandRows::walk(int32 index, Filter filter) const
{
	RowShare rows = share(index);
	if (rows.IsEmpty())
		return;
	const uint32* below = saved_row(index, kBelow);
	FramedRows around = {saved_row(index, kAbove), saved_row(index, kRing), NULL};
	copy_framed(rows.first, saved_row(index, kRing));
	for (int32 y = rows.first; y <= rows.last; y++) {
		if (y == rows.last) {
			around.below = below;
		} else {
			uint32* next = saved_row(index, kRing + (y + 1 - rows.first) % kRingLength);
			copy_framed(y + 1, next);
			around.below = next;
		}
		filter(y, around);
		around.above = around.centre;
		around.centre = around.below;
	}
}

#endif

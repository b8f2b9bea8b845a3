// The Contourer add-on: replaces the layer, or its selected part, by a Laplacian edge filter
// of it, in place, with the rows split over one worker thread per processor.
#ifndef CONTOURER_CONTOURER_MANIPULATOR_H
#define CONTOURER_CONTOURER_MANIPULATOR_H

#include "BandRows.h"

#include <Manipulator.h>

class ContourerManipulator : public Manipulator {
public:
	ContourerManipulator();
	~ContourerManipulator() override;

	// Filters `bitmap` in place and returns it: without a selection every pixel gets the
	// eight-neighbour kernel, with one the selected pixels of its bounding rectangle get the
	// four-neighbour kernel. Each worker reports its share of progress to `status_bar` (may be
	// NULL) under a lock that never waits. Returns when every worker has ended. A bitmap that
	// is not 32 bits a pixel is returned unchanged.
	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	const char* ReturnName() override;

private:
	// Thread entry: receives its worker index as the code of its thread data and runs
	// thread_function on the manipulator that `data` points to.
	static int32 thread_func(void* data);
	// Filters the rows of worker `index` and reports their progress; returns 0.
	int32 thread_function(int32 index);
	void filter_whole_layer(int32 index);
	void filter_selection(int32 index);
	// The area the workers filter: the whole layer, or the selection's bounding rectangle kept
	// inside it. False when that leaves no pixel.
	bool filtered_area(LayerArea* area) const;
	// Row `y` of the layer.
	uint32* layer_row(int32 y) const;

	// Valid during ManipulateBitmap only; the workers read them.
	const BandRows* source_rows;  // the original rows around each worker's, owned by the call
	BBitmap* target_bitmap;       // the layer, written in place
	BStatusBar* status_bar;
	Selection* selection;
	int32 worker_count;  // the processor count the rows are split for
};

#endif

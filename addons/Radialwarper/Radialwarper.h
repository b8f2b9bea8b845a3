// The Radialwarper add-on: unrolls the layer around its centre into polar coordinates, in
// place, inside the selection.
#ifndef RADIALWARPER_RADIALWARPER_H
#define RADIALWARPER_RADIALWARPER_H

#include <Manipulator.h>

class Radialwarper : public Manipulator {
public:
	// The bitmap is not kept.
	explicit Radialwarper(BBitmap* bitmap);
	~Radialwarper() override;

	// Maps the whole layer into a work bitmap, then copies the selected pixels (every pixel
	// without a selection) back over `bitmap`, both on one thread per processor, reporting
	// progress every 20 rows to `status_bar` (may be NULL) from the calling thread under a
	// lock that never waits. Returns `bitmap`.
	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	const char* ReturnName() override;
};

#endif

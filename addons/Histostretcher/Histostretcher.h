// The Histostretcher add-on: stretches each colour channel of the layer to the full range of
// levels, in place, inside the selection.
#ifndef HISTOSTRETCHER_HISTOSTRETCHER_H
#define HISTOSTRETCHER_HISTOSTRETCHER_H

#include <Manipulator.h>

class Histostretcher : public Manipulator {
public:
	// The bitmap is not kept.
	explicit Histostretcher(BBitmap* bitmap);
	~Histostretcher() override;

	// Measures each channel's range over the whole layer and stretches the selected pixels
	// (every pixel without a selection) in place; returns `bitmap`. Reports no progress.
	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	const char* ReturnName() override;
};

#endif

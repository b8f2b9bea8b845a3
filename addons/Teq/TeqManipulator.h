// The Teq add-on: contrast-limited adaptive histogram equalization of the whole layer.
#ifndef TEQ_MANIPULATOR_H
#define TEQ_MANIPULATOR_H

#include <Manipulator.h>

class TeqManipulator : public Manipulator {
public:
	// The bitmap is not kept.
	explicit TeqManipulator(BBitmap* bitmap);
	~TeqManipulator() override;

	// Equalizes all of `bitmap` in place (tiles of 16, clip limit 5) and returns it; the
	// selection is not used and no progress is reported.
	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	const char* ReturnName() override;
};

#endif

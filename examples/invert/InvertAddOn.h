// The Invert add-on: replaces each colour channel c of the layer, or of its selected part, by
// 255 - c; alpha stays.
#ifndef INVERT_ADD_ON_H
#define INVERT_ADD_ON_H

#include <Manipulator.h>

class InvertAddOnManipulator : public Manipulator {
public:
	explicit InvertAddOnManipulator(BBitmap* bitmap);
	~InvertAddOnManipulator() override;

	// Inverts `bitmap` in place and returns it; NULL for a missing or not 32-bit bitmap.
	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	const char* ReturnName() override;
};

#endif

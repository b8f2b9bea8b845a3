// The Grayscale add-on: converts the layer, or its selected part, to gray in place.
#ifndef GRAYSCALE_ADD_ON_H
#define GRAYSCALE_ADD_ON_H

#include <Manipulator.h>

class GrayscaleAddOnManipulator : public Manipulator {
public:
	explicit GrayscaleAddOnManipulator(BBitmap* bitmap);
	~GrayscaleAddOnManipulator() override;

	// Converts `bitmap` in place and returns it; posts one progress message of 100 first.
	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	const char* ReturnName() override;
};

#endif

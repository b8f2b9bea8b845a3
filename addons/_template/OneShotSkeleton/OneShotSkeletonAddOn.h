// A one-shot add-on to copy for a new one: it swaps the red and blue channels of the layer, or
// of its selected part, in place. See CONTRIBUTING.md, "Adding an add-on".
#ifndef ONE_SHOT_SKELETON_ADD_ON_H
#define ONE_SHOT_SKELETON_ADD_ON_H

#include <Manipulator.h>

class OneShotSkeletonAddOnManipulator : public Manipulator {
public:
	explicit OneShotSkeletonAddOnManipulator(BBitmap* bitmap);
	~OneShotSkeletonAddOnManipulator() override;

	// Changes `bitmap` in place and returns it; NULL for a missing or not 32-bit bitmap. Posts
	// one progress message of 100 first.
	BBitmap* ManipulateBitmap(BBitmap* bitmap, Selection* selection,
		BStatusBar* status_bar) override;
	const char* ReturnName() override;
};

#endif
